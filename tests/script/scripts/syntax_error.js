var fine = 1;
var broken = "unterminated;
