// The test application: marks its start and keeps one shared object.
function Application_OnStart() {
  Application.Lock();
  Application.started = "yes";
  Application.calculator = Server.CreateObject("NorvaTest.Calculator");
  Application.Unlock();
}
