// A page that crashes, and one closed from the browser's side: the waiting operations of its view
// reject, the view reports itself closed and refuses later calls.
const view = new Kiv.WebView({ backend: "chrome" });
await view.navigate("data:text/html,<title>crashing</title>");
const waiting = view.evaluate("new Promise(() => {})");
const crash = view.cdp("Page.crash");
for (const promise of [waiting, crash]) await promise.catch(error => console.log("crash rejects", error.message));
try {
  view.evaluate("1");
} catch (error) {
  console.log("afterwards", error.code, error.message);
}

const closing = new Kiv.WebView({ backend: "chrome" });
await closing.navigate("data:text/html,<title>closing</title>");
const { targetInfos } = await closing.cdp("Target.getTargets");
const target = targetInfos.find(info => info.title === "closing");
const pending = closing.evaluate("new Promise(() => {})").catch(error => error.message);
// Its own answer and the detach race: either settles the command.
const closed = closing.cdp("Target.closeTarget", { targetId: target.targetId }).then(() => "settled", () => "settled");
console.log("closed from the browser", JSON.stringify(await Promise.all([pending, closed])));
console.log("close afterwards", closing.close());
