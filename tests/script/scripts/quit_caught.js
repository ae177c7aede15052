// A caught Quit still ends the script with its code.
try {
  WScript.Quit(4);
} catch (e) {
}
WScript.Echo("after");
