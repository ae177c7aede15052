// Automation dates are local times, whatever the time zone.
var c = new ActiveXObject("NorvaTest.Calculator");
var d = c.MakeDate(2024, 2, 29);
WScript.Echo(d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes());
WScript.Echo(c.Half(new Date(2024, 1, 29, 18, 0)) * 2);
WScript.Echo(c.Half(d) * 2);
