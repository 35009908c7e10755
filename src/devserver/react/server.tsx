// The server half of the built-in React integration: a route's page, wrapped in its layouts and the
// document, rendered to HTML that loads the route's client script, which hydrates it.
import * as React from "react";
import { renderToReadableStream } from "react-dom/server";
import { Document, routeElement } from "./client.tsx";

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

export async function render(request: Request, meta: RouteMetadata): Promise<Response> {
  const data = { params: meta.params, props: await pageProps(meta) };
  // A page of mode "ssr" is rendered per request and gets the request itself.
  const extra = meta.pageModule?.mode === "ssr" ? { request } : undefined;
  const element = <Document styles={meta.styles}>{routeElement(meta, data, extra)}</Document>;
  let failure: unknown = null;
  const stream = await renderToReadableStream(element, {
    bootstrapScriptContent: routeDataScript(data),
    bootstrapModules: meta.modules,
    signal: request.signal,
    onError(error: unknown) {
      failure ??= error;
    },
  });
  const headers = new Headers({ "Content-Type": "text/html; charset=utf8" });
  if (meta.pageModule?.streaming === true)
    return new Response(stream, { headers });
  await stream.allReady;
  const html = await new Response(stream).arrayBuffer();
  // A page that failed to render is an error of the request, not a page.
  if (failure !== null)
    throw failure;
  // The cookies a per-request page set while it rendered.
  const cookies = extra !== undefined ? (request as any).cookies : undefined;
  if (cookies !== undefined && typeof cookies.toSetCookieHeaders === "function") {
    for (const line of cookies.toSetCookieHeaders())
      headers.append("Set-Cookie", line);
  }
  return new Response(html, { headers });
}

export const contentTypeToStaticFile = {
  "text/html": "index.html",
};
