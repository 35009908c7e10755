// The server half of the built-in React integration: a route's page, wrapped in its layouts and the
// document, rendered to HTML that loads the route's client script, which hydrates it.
import * as React from "react";
import { renderToReadableStream } from "react-dom/server";
import { Document, routeElement, routeDataType } from "./client.tsx";

export type RouteMetadata = {
  pageModule: any;
  layouts: any[];
  params: Record<string, string> | null;
  styles: string[];
  modules: string[];
  modulepreload: string[];
};

async function pageProps(meta: RouteMetadata) {
  const page = meta.pageModule;
  if (typeof page?.getStaticProps !== "function")
    return null;
  if (typeof page.getServerSideProps === "function")
    throw new Error("Cannot have both getStaticProps and getServerSideProps");
  const props = await page.getStaticProps({ params: meta.params });
  return props !== null && typeof props === "object" ? props : null;
}

// The data the client needs to build the same tree, as a script that cannot end the tag it is in.
function routeDataScript(data: unknown) {
  return "self.__kiv_route=" + JSON.stringify(data).replace(/</g, "\\u003c").replace(/\u2028/g, "\\u2028").replace(/\u2029/g, "\\u2029") + ";";
}

function escapeAttribute(text: string) {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;");
}

// The scripts that hydrate a buffered page, where React would have put its bootstrap scripts.
function clientScripts(data: unknown, modules: string[]) {
  let text = "<script>" + routeDataScript(data) + "</script>";
  for (const url of modules)
    text += '<script type="module" src="' + escapeAttribute(url) + '" async=""></script>';
  return text;
}

type RequestStore = {
  responseOptions: { status?: number; statusText?: string; headers?: Headers };
  streaming: boolean;
  withoutClient?: boolean;
};

// A page is rendered under the framework's request store: a page that answered with
// `new Response(<jsx />, init)` put that response's status and headers there.
function applyResponseOptions(store: RequestStore | undefined, init: ResponseInit & { headers: Headers }) {
  const options = store?.responseOptions;
  if (options === undefined)
    return init;
  if (typeof options.status === "number")
    init.status = options.status;
  if (typeof options.statusText === "string")
    init.statusText = options.statusText;
  if (options.headers !== undefined) {
    for (const [name, value] of new Headers(options.headers))
      init.headers.set(name, value);
  }
  return init;
}

export async function render(request: Request, meta: RouteMetadata, storage?: { getStore(): RequestStore | undefined }): Promise<Response> {
  const store = storage?.getStore();
  // The data a page with a script navigates with: it asks this server for the data of the next.
  const script = meta.modules[0];
  const props = await pageProps(meta);
  const data = script !== undefined
    ? { params: meta.params, props, script, styles: meta.styles, perRequest: true }
    : { params: meta.params, props };
  // A page of mode "ssr" is rendered per request and gets the request itself.
  const extra = meta.pageModule?.mode === "ssr" ? { request } : undefined;
  const element = <Document styles={meta.styles}>{routeElement(meta, data, extra)}</Document>;
  let failure: unknown = null;
  // A navigation asks for the data only. The page is still rendered, so that one that answers
  // with its own element, redirects or fails does so here too.
  const wantsData = script !== undefined && (request.headers.get("Accept") ?? "").includes(routeDataType);
  const streaming = meta.pageModule?.streaming === true && !wantsData;
  const stream = await renderToReadableStream(element, {
    // A buffered page gets its scripts once it is known to be a page that hydrates (a page that
    // answered with an element of its own is rendered on the server only).
    bootstrapScriptContent: streaming ? routeDataScript(data) : undefined,
    bootstrapModules: streaming ? meta.modules : undefined,
    signal: request.signal,
    onError(error: unknown) {
      failure ??= error;
    },
  });
  const init = { status: 200, headers: new Headers({ "Content-Type": "text/html; charset=utf8" }) };
  if (streaming)
    return new Response(stream, applyResponseOptions(store, init));
  await stream.allReady;
  let html = await new Response(stream).text();
  // A page that failed to render is an error of the request, not a page.
  if (failure !== null)
    throw failure;
  if (!wantsData && store?.withoutClient !== true) {
    const end = html.lastIndexOf("</body>");
    const scripts = clientScripts(data, meta.modules);
    html = end === -1 ? html + scripts : html.slice(0, end) + scripts + html.slice(end);
  }
  // The cookies a per-request page set while it rendered.
  const cookies = extra !== undefined ? (request as any).cookies : undefined;
  if (cookies !== undefined && typeof cookies.toSetCookieHeaders === "function") {
    for (const line of cookies.toSetCookieHeaders())
      init.headers.append("Set-Cookie", line);
  }
  if (wantsData && store?.withoutClient !== true) {
    init.headers.set("Content-Type", routeDataType);
    return new Response(JSON.stringify(data), applyResponseOptions(store, init));
  }
  return new Response(html, applyResponseOptions(store, init));
}

// A static build's page: the route rendered once, complete, with the scripts that hydrate it.
export async function prerender(meta: RouteMetadata): Promise<{ files: Record<string, string> } | undefined> {
  // A page with a script can be navigated to: its data names the script and its styles.
  const script = meta.modules[0];
  const data = script !== undefined
    ? { params: meta.params, props: await pageProps(meta), script, styles: meta.styles }
    : { params: meta.params, props: await pageProps(meta) };
  const element = <Document styles={meta.styles}>{routeElement(meta, data)}</Document>;
  let failure: unknown = null;
  const stream = await renderToReadableStream(element, {
    onError(error: unknown) {
      failure ??= error;
    },
  });
  await stream.allReady;
  let html = await new Response(stream).text();
  if (failure !== null)
    return undefined;
  if (meta.modules.length > 0) {
    const end = html.lastIndexOf("</body>");
    const scripts = clientScripts(data, meta.modules);
    html = end === -1 ? html + scripts : html.slice(0, end) + scripts + html.slice(end);
  }
  const files: Record<string, string> = { "/index.html": html };
  if (script !== undefined)
    files["/index.json"] = JSON.stringify(data);
  return { files };
}

// The parameters a static build renders a dynamic route with: what the page's getStaticPaths gives.
export async function getParams(meta: RouteMetadata) {
  const page = meta.pageModule;
  if (typeof page?.getStaticPaths !== "function")
    throw new Error("In files with dynamic params, a `getStaticPaths` function must be exported to tell Kiv what files to render.");
  const result = await page.getStaticPaths();
  if (result !== null && typeof result === "object" && Array.isArray(result.paths))
    return { pages: result.paths.map((path: any) => path?.params) };
  return result;
}

export const contentTypeToStaticFile = {
  "text/html": "index.html",
  "application/json": "index.json",
};
