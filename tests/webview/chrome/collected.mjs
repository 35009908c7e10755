// Views that no script references: one with a navigation in flight stays alive until it settles;
// an idle one is collected and no longer keeps the process alive (the case ends by itself).
import { serve } from "./pages.mjs";

const server = serve(300);
const base = `http://127.0.0.1:${server.port}`;
const collect = async () => {
  for (let round = 0; round < 10; round++) {
    Kiv.gc(true);
    await Kiv.sleep(5);
  }
};

const titles = [];
const navigation = (() => {
  const view = new Kiv.WebView({ backend: "chrome", onNavigated: null });
  view.onNavigated = () => titles.push("navigated");
  return view.navigate(base + "/slow");
})();
await collect();
await navigation;
console.log("pending navigation settled", titles.join());

await (async () => {
  const view = new Kiv.WebView({ backend: "chrome" });
  await view.navigate(base + "/second");
  console.log("idle view", view.title);
})();
server.stop(true);
await collect();
console.log("end of script");
