// Shows the server's new rendering of the page whenever the development server says it changed.
import { onServerSideReload } from "kiv:tandor/client";

export function hydrate() {
  let renders = 0;
  onServerSideReload(async () => {
    const html = await (await fetch(location.href)).text();
    const fresh = new DOMParser().parseFromString(html, "text/html");
    document.getElementById("message")!.textContent = fresh.getElementById("message")!.textContent;
    document.body.dataset.renders = String(++renders);
  });
  document.body.dataset.hydrated = "yes";
}
