// qor-seamcarving: the desktop program. Everything lives in qor_app.
#include "U_Application.h"

int main(int argc, char **argv) { return qor::RunApplication(argc, argv); }
