// Echo, the standard streams and the script's names.
var c = new ActiveXObject("NorvaTest.Calculator");
c.Name = "abacus";
WScript.Echo(c, 1.5, true, "é😀中");
WScript.Echo();
WScript.StdOut.Write("a");
WScript.StdOut.WriteLine("b");
WScript.StdErr.WriteLine("to stderr");
WScript.Echo(WScript.ScriptName);
WScript.Echo(WScript.ScriptFullName.slice(-8));
WScript.Sleep(5);
