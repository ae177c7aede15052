// The guest book's application script: runs once when the server starts.
function Application_OnStart() {
  Application.Lock();
  Application.visits = 0;
  Application.messages = [];
  Application.Unlock();
}
