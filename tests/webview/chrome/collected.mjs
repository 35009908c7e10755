// A view that no script references stays alive while a navigation of it is in flight: the
// collections meanwhile do not lose the promise, which settles once the page has loaded.
import { serve } from "./pages.mjs";

const server = serve(300);
const base = `http://127.0.0.1:${server.port}`;
let weak;
const events = [];
const navigation = (() => {
  const view = new Kiv.WebView({ backend: "chrome" });
  view.onNavigated = () => events.push("navigated");
  weak = new WeakRef(view);
  return view.navigate(base + "/slow");
})();
for (let round = 0; round < 10; round++) {
  Kiv.gc(true);
  await Kiv.sleep(5);
}
await navigation;
console.log("pending navigation settled", events.join());
// Whether the collector took the idle view by now depends on what the stack still holds.
weak.deref()?.close();
server.stop(true);
