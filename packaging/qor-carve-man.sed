# Tidies the manual page help2man makes of qor-carve --help. The paragraphs
# before the first group of options describe the program and the groups
# form OPTIONS; "Exit status:" is a section of its own; the examples keep
# their lines as typed instead of being filled into a paragraph.
0,/^\.SS /s//.SH OPTIONS\n.SS /
s/^\.SS "Exit status:"$/.SH "EXIT STATUS"/
/^\.SH EXAMPLES$/,/^\.S[HS] /{
  /^\.SH EXAMPLES$/b
  s/^\.IP$/.PP\n.nf/
  /^\.br$/d
  s/^\.S[HS] /.fi\n&/
}
