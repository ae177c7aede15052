// Starts with a byte order mark.
WScript.Echo("é😀中".length);
WScript.Echo(new ActiveXObject("NorvaTest.Calculator").Concat("é😀", "中"));
