// Greets, then builds a small XML document through the built-in
// Msxml2.DOMDocument (no registration needed) and walks its elements.
//
//   norva run examples/hello.js [NAME...]

var names = [];
for (var i = 0; i < WScript.Arguments.length; i++) names.push(WScript.Arguments(i));
if (names.length === 0) names.push("world");
WScript.Echo("Hello, " + names.join(" and ") + "!");

var doc = new ActiveXObject("Msxml2.DOMDocument");
doc.loadXML("<greetings/>");
for (i = 0; i < names.length; i++) {
  var greeting = doc.createElement("greeting");
  greeting.setAttribute("to", names[i]);
  doc.documentElement.appendChild(greeting);
}
WScript.StdOut.Write(doc.xml);

var items = new Enumerator(doc.getElementsByTagName("greeting"));
for (; !items.atEnd(); items.moveNext()) {
  WScript.Echo("greeting for " + items.item().getAttribute("to"));
}
