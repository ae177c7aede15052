// WScript.Arguments in each of its spellings.
var args = WScript.Arguments;
WScript.Echo(args.length, args.Count());
for (var i = 0; i < args.length; i++) {
  WScript.Echo(args(i) + "|" + args.Item(i) + "|" + args.item(i));
}
try {
  args(args.length);
} catch (e) {
  WScript.Echo(e.description);
}
