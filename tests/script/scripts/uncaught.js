// An automation failure nobody catches.
var c = new ActiveXObject("NorvaTest.Calculator");
c.Fail("Nothing to do.");
