// Renders a page's message on the server, with the manifests the server's data module holds.
import { serverManifest, ssrManifest, actionManifest } from "kiv:tandor/server";

export async function render(request: Request, meta: { pageModule: { message: string }; modules: string[] }) {
  const manifests = JSON.stringify([serverManifest, ssrManifest, actionManifest]);
  const html = `<!doctype html><html><head><title>data modules</title></head><body>` +
    `<p id="message">${meta.pageModule.message} (from the server)</p><pre id="manifests">${manifests}</pre>` +
    `<script type="module" src="${meta.modules[0]}"></script></body></html>`;
  return new Response(html, { headers: { "Content-Type": "text/html; charset=utf-8" } });
}
