#include "Frm_Result.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "U_Controls.h"
#include "U_Icons.h"

namespace qor {

namespace {

// A tab bar whose tabs wrap onto further rows when the window is too
// narrow for one, instead of scrolling. When it has several rows, each row
// is stretched to the full width, as wrapped tabs usually are. The tab
// widget sizes the bar from sizeHint(), which counts the rows for the tab
// widget's current width.
class TMultiRowTabBar : public QTabBar {
 public:
  explicit TMultiRowTabBar(QWidget *Parent = nullptr) : QTabBar(Parent) {
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
    setExpanding(false);
    setDrawBase(false);
    setMouseTracking(true);
    // The rows move when the current tab changes rows.
    connect(this, &QTabBar::currentChanged, this, [this] { update(); });
  }

  QSize sizeHint() const override {
    const QList<QRect> Rects = TabRects(AvailableWidth());
    int Width = 0;
    for (int I = 0; I < count(); ++I) Width += QTabBar::tabSizeHint(I).width();
    int Height = 0;
    for (const QRect &R : Rects) Height = std::max(Height, R.bottom() + 1);
    return QSize(Width, Height);
  }

  // The height of the rows beyond the first when the bar is Width wide.
  int ExtraRowsHeight(int Width) const {
    int Height = 0;
    for (const QRect &R : TabRects(Width)) Height = std::max(Height, R.bottom() + 1);
    return count() > 0 ? Height - QTabBar::tabSizeHint(0).height() : 0;
  }

  // One row: the rows counted for the width of the moment would hold the
  // window at the height of a layout made before it had its width (one
  // tab per row), and the window could not then be fitted to a picture.
  // The tab widget places the bar by sizeHint(), so the rows stay whole.
  QSize minimumSizeHint() const override {
    int Widest = 0;
    for (int I = 0; I < count(); ++I) Widest = std::max(Widest, QTabBar::tabSizeHint(I).width());
    return QSize(Widest, count() > 0 ? QTabBar::tabSizeHint(0).height() : 0);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter Painter(this);
    const QList<QRect> Rects = TabRects(width());
    // The selected tab is drawn last, so that its raised edges stay on top.
    for (int Pass = 0; Pass < 2; ++Pass)
      for (int I = 0; I < count(); ++I) {
        if ((I == currentIndex()) != (Pass == 1)) continue;
        QStyleOptionTab Option;
        initStyleOption(&Option, I);
        Option.rect = Rects[I];
        const bool RowStart = I == 0 || Rects[I - 1].top() != Rects[I].top();
        const bool RowEnd = I == count() - 1 || Rects[I + 1].top() != Rects[I].top();
        Option.position = RowStart && RowEnd ? QStyleOptionTab::OnlyOneTab
                          : RowStart         ? QStyleOptionTab::Beginning
                          : RowEnd           ? QStyleOptionTab::End
                                             : QStyleOptionTab::Middle;
        Option.state &= ~QStyle::State_MouseOver;
        if (I == FHover) Option.state |= QStyle::State_MouseOver;
        style()->drawControl(QStyle::CE_TabBarTab, &Option, &Painter, this);
      }
  }

  void mousePressEvent(QMouseEvent *Event) override {
    if (Event->button() != Qt::LeftButton) {
      Event->ignore();
      return;
    }
    const int Index = TabAt(Event->position().toPoint());
    if (Index >= 0) setCurrentIndex(Index);
    Event->accept();
  }

  void mouseMoveEvent(QMouseEvent *Event) override {
    const int Index = TabAt(Event->position().toPoint());
    if (Index != FHover) {
      FHover = Index;
      update();
    }
    Event->accept();
  }

  void mouseReleaseEvent(QMouseEvent *Event) override { Event->accept(); }

  void leaveEvent(QEvent *Event) override {
    FHover = -1;
    update();
    QTabBar::leaveEvent(Event);
  }

  void resizeEvent(QResizeEvent *Event) override {
    QTabBar::resizeEvent(Event);
    update();
  }

 private:
  int AvailableWidth() const {
    return parentWidget() != nullptr ? parentWidget()->width() : width();
  }

  int TabAt(const QPoint &Point) const {
    const QList<QRect> Rects = TabRects(width());
    for (int I = 0; I < Rects.size(); ++I)
      if (Rects[I].contains(Point)) return I;
    return -1;
  }

  // The tabs laid out in rows of at most Width pixels, from the top.
  QList<QRect> TabRects(int Width) const {
    QList<QRect> Rects;
    const int N = count();
    if (N == 0) return Rects;
    QList<QList<int>> Rows(1);
    int RowWidth = 0;
    for (int I = 0; I < N; ++I) {
      const int W = QTabBar::tabSizeHint(I).width();
      if (!Rows.last().isEmpty() && RowWidth + W > Width) {
        Rows.append(QList<int>());
        RowWidth = 0;
      }
      Rows.last().append(I);
      RowWidth += W;
    }
    const int RowHeight = QTabBar::tabSizeHint(0).height();
    // The row that holds the current tab lies next to the page, at the
    // bottom, so that the tab opens onto its page; the other rows keep
    // their order above it.
    QList<int> Order;
    int Selected = 0;
    for (int R = 0; R < Rows.size(); ++R)
      if (Rows[R].contains(currentIndex())) Selected = R;
    for (int R = 0; R < Rows.size(); ++R)
      if (R != Selected) Order.append(R);
    Order.append(Selected);
    Rects.resize(N);
    for (int Place = 0; Place < Order.size(); ++Place) {
      const int R = Order[Place];
      int Natural = 0;
      for (int I : Rows[R]) Natural += QTabBar::tabSizeHint(I).width();
      // Several rows share the width out: each tab gets its natural width
      // plus an even part of what the row leaves free.
      const int Spare = Rows.size() > 1 ? std::max(0, Width - Natural) : 0;
      int X = 0;
      for (int K = 0; K < Rows[R].size(); ++K) {
        const int I = Rows[R][K];
        int W = QTabBar::tabSizeHint(I).width() + Spare / int(Rows[R].size());
        if (Rows.size() > 1 && K == Rows[R].size() - 1) W = std::max(W, Width - X);
        Rects[I] = QRect(X, Place * RowHeight, W, RowHeight);
        X += W;
      }
    }
    return Rects;
  }

  int FHover = -1;
};

class TTabWidget : public QTabWidget {
 public:
  explicit TTabWidget(QWidget *Parent) : QTabWidget(Parent) {
    setTabBar(new TMultiRowTabBar(this));
  }
};

}  // namespace

TfrmResult::TfrmResult(QWidget *Parent) : TImageForm(Parent) {
  setObjectName(QStringLiteral("frmResult"));
  setWindowTitle(QStringLiteral("Multi image window"));
  setWindowIcon(ProgramIcon());
  setFont(FormFont(QStringLiteral("Tahoma")));

  auto *Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  PageControl1 = new TTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  Layout->addWidget(PageControl1);

  ImageSource = AddTab(TabSource, "TabSource", "Source", "ImageSource");
  ImageRes = AddTab(TabResult, "TabResult", "Output", "ImageRes");
  ImageStretch = AddTab(TabStretch, "TabStretch", "Stretch", "ImageStretch");
  ImageConv = AddTab(TabConv, "TabConv", "Edge detection", "ImageConv");
  ImageLines = AddTab(TabLines, "TabLines", "Source image with seams", "ImageLines");
  ImageOffset = AddTab(tabOffset, "tabOffset", "Offset visualization", "ImageOffset");
  ImageEnergy = AddTab(tabEnergy, "tabEnergy", "Energy image", "ImageEnergy");
  PageControl1->setCurrentWidget(TabResult);

  ImageSource->OnMouseDown = [this](TImage32 *Sender, TMouseButton Button, TShiftState Shift,
                                    int X, int Y, TBitmapLayer *Layer) {
    ImageSourceMouseDown(Sender, Button, Shift, X, Y, Layer);
  };
  ImageSource->OnMouseMove = [this](TImage32 *Sender, TShiftState Shift, int X, int Y,
                                    TBitmapLayer *Layer) {
    ImageSourceMouseMove(Sender, Shift, X, Y, Layer);
  };
  ImageSource->OnMouseUp = [this](TImage32 *Sender, TMouseButton Button, TShiftState Shift, int X,
                                  int Y, TBitmapLayer *Layer) {
    ImageSourceMouseUp(Sender, Button, Shift, X, Y, Layer);
  };

  move(823, 0);
  resize(825, 638);
}

TImage32 *TfrmResult::AddTab(QWidget *&Tab, const char *TabName, const char *Caption,
                             const char *ViewName) {
  Tab = new QWidget;
  Tab->setObjectName(QString::fromLatin1(TabName));
  auto *Layout = new QVBoxLayout(Tab);
  Layout->setContentsMargins(0, 0, 0, 0);
  auto *Scroll = new QScrollArea(Tab);
  Scroll->setObjectName(QStringLiteral("ScrollBox") + QString::fromLatin1(TabName));
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setWidgetResizable(false);
  Scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Layout->addWidget(Scroll);
  auto *View = new TImage32;
  View->setObjectName(QString::fromLatin1(ViewName));
  Scroll->setWidget(View);
  PageControl1->addTab(Tab, QString::fromLatin1(Caption));
  return View;
}

int TfrmResult::ExtraClientHeight(int ClientWidth) const {
  // The page control fills the client area, so its bar has the client
  // width to lay its rows out in.
  return static_cast<const TMultiRowTabBar *>(PageControl1->tabBar())->ExtraRowsHeight(ClientWidth);
}

QList<TImage32 *> TfrmResult::Views() const {
  return {ImageSource, ImageRes, ImageStretch, ImageConv, ImageLines, ImageOffset, ImageEnergy};
}

void TfrmResult::ImageSourceMouseDown(TImage32 *Sender, TMouseButton Button, TShiftState Shift,
                                      int X, int Y, TBitmapLayer *Layer) {
  ForwardMouseDown(Sender, Button, Shift, X, Y, Layer);
}

void TfrmResult::ImageSourceMouseMove(TImage32 *Sender, TShiftState Shift, int X, int Y,
                                      TBitmapLayer *Layer) {
  ForwardMouseMove(Sender, Shift, X, Y, Layer);
}

void TfrmResult::ImageSourceMouseUp(TImage32 *Sender, TMouseButton Button, TShiftState Shift,
                                    int X, int Y, TBitmapLayer *Layer) {
  ForwardMouseUp(Sender, Button, Shift, X, Y, Layer);
}

}  // namespace qor
