// WebKit views no script references: one with an evaluation in flight stays alive until it
// settles; an idle one is collected, closed in the host and no longer keeps the process alive
// (the script ends by itself).
const collect = async () => {
  for (let round = 0; round < 10; round++) {
    Kiv.gc(true);
    await Kiv.sleep(5);
  }
};
const evaluation = (() => {
  const view = new Kiv.WebView();
  return view.evaluate("new Promise((resolve) => setTimeout(() => resolve('late'), 300))");
})();
await collect();
console.log("pending evaluation settled", await evaluation);
await (async () => {
  const view = new Kiv.WebView();
  await view.navigate("about:blank");
  console.log("idle view", view.url);
})();
await collect();
console.log("end of script");
