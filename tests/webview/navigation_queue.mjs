// Operations of a view while a navigation is in flight, one row per case, on the back end named
// by the first argument ("chrome" or "webkit"). The pages: one whose document commits but never
// finishes loading, one whose server never answers, and plain ones.
const encoder = new TextEncoder();
const server = Kiv.serve({
  port: 0,
  hostname: "127.0.0.1",
  fetch(request) {
    const path = new URL(request.url).pathname;
    if (path === "/hang")
      return new Promise(() => {});
    const head = "<!doctype html><title>" + path.slice(1) + "</title><p id=part>part</p>";
    if (path === "/never") {
      // The head arrives, so the document commits; the body never ends, so it never loads.
      const body = new ReadableStream({
        start: controller => controller.enqueue(encoder.encode(head + " ".repeat(4096))),
        pull: () => new Promise(() => {}),
      });
      return new Response(body, { headers: { "content-type": "text/html" } });
    }
    return new Response(head, { headers: { "content-type": "text/html" } });
  },
});
const base = `http://127.0.0.1:${server.port}`;
const backend = process.argv[2];
const path = url => url.replace(base, "");
const outcome = promise => promise.then(value => ["resolves", value], error => ["rejects", error.message]);

// Until the view shows the document of `title`: a read that straddles the commit is retried.
async function committed(view, title) {
  while ((await view.evaluate("document.title").catch(() => "")) !== title) await Kiv.sleep(5);
}

const rows = [
  ["never-ending page: operations work on its committed document", async view => {
    const navigation = view.navigate(base + "/never");
    await committed(view, "never");
    const shot = await view.screenshot({ encoding: "buffer" });
    await view.click(1, 1);
    await view.type("");
    return [await view.evaluate("document.querySelector('#part').textContent"), shot.length > 0, view.loading,
      await Promise.race([outcome(navigation), Kiv.sleep(200).then(() => "still pending")])];
  }],
  ["never-ending page: a screenshot asked while its document commits", async view => {
    view.navigate(base + "/never").catch(() => {});
    const shot = await view.screenshot({ encoding: "buffer" });
    return [shot.length > 0];
  }],
  ["never-ending page: a second navigation is busy", async view => {
    const navigation = view.navigate(base + "/never");
    navigation.catch(() => {});
    try {
      view.navigate(base + "/second");
    } catch (error) {
      return [error.code, error.message];
    }
  }],
  ["never-ending page: close rejects what is pending", async view => {
    const navigation = outcome(view.navigate(base + "/never"));
    await committed(view, "never");
    const evaluation = outcome(view.evaluate("new Promise(() => {})"));
    view.close();
    return [await navigation, await evaluation, view.close()];
  }],
  ["unanswered page: screenshot works and close ends the navigation", async view => {
    const navigation = outcome(view.navigate(base + "/hang"));
    const shot = await view.screenshot({ encoding: "buffer" });
    view.close();
    return [shot.length > 0, await navigation];
  }],
  ["an evaluation the navigation's new document replaces", async view => {
    const evaluation = outcome(view.evaluate("new Promise(resolve => setTimeout(() => resolve(1), 60000))"));
    const navigation = outcome(view.navigate(base + "/second"));
    return [await evaluation, await navigation, await view.evaluate("document.title")];
  }],
  ["navigate while the page's own navigation is still loading", async view => {
    await view.evaluate(`(location.href = ${JSON.stringify(base + "/never")}, 0)`);
    await committed(view, "never");
    return [await outcome(view.navigate(base + "/second")), view.title, path(view.url), view.loading];
  }],
  ["a fragment of the page, and back", async view => {
    const there = await outcome(view.navigate(base + "/start#part"));
    const url = path(view.url);
    return [there, url, view.loading, await outcome(view.goBack()), await view.evaluate("location.hash")];
  }],
];

for (const [name, run] of rows) {
  const view = new Kiv.WebView({ backend, width: 320, height: 240 });
  await view.navigate(base + "/start");
  console.log(name, JSON.stringify(await run(view)));
  view.close();
}
server.stop(true);
