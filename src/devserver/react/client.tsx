// The browser half of the built-in React integration: the document a route renders in, the route's
// element (its page wrapped in its layouts) and the hydration of a server-rendered page. The server
// half renders the same tree, so hydration finds what the server wrote.
import * as React from "react";
import { hydrateRoot } from "react-dom/client";
import { onServerSideReload } from "kiv:tandor/client";

if (typeof React.use !== "function")
  throw new Error("Kiv's React integration requires React 19");

export type RouteModules = { pageModule: any; layouts: any[] };
export type RouteData = { params: Record<string, string> | null; props: Record<string, unknown> | null };
// A page's data with what navigating to it needs: its script, its styles and, for a server that
// renders per request, that the data of other pages is asked of the server by their own URL.
export type NavigationData = RouteData & { script?: string; styles?: string[]; perRequest?: boolean };
// The type a navigation asks for instead of the page's HTML.
export const routeDataType = "application/vnd.kiv.route+json";

function isComponent(value: unknown) {
  // memo() and forwardRef() give objects.
  return typeof value === "function" || (typeof value === "object" && value !== null && "$$typeof" in value);
}

function component(module: any, what: string) {
  const value = module?.default;
  if (process.env.NODE_ENV !== "production" && !isComponent(value)) {
    console.error(`The default export of the ${what} is not a React component:`, value);
    throw new Error("Expected a React component");
  }
  return value;
}

// The page with its props (params, and what getStaticProps gave), inside each layout from the
// innermost out.
export function routeElement(route: RouteModules, data: RouteData, extraProps?: Record<string, unknown>) {
  const Page = component(route.pageModule, "page");
  let element = React.createElement(Page, { params: data.params, ...data.props, ...extraProps });
  for (const layout of route.layouts) {
    const Layout = component(layout, "layout");
    element = React.createElement(Layout, { params: data.params }, element);
  }
  return element;
}

export function Document({ styles, children }: { styles: string[]; children: React.ReactNode }) {
  return (
    <html lang="en">
      <head>
        <meta name="viewport" content="width=device-width, initial-scale=1" />
        <title>Kiv + React</title>
        {styles.map(url => <link key={url} rel="stylesheet" href={url} data-tandor-ssr />)}
      </head>
      <body>{children}</body>
    </html>
  );
}

// What the server wrote for this page: its params and props, in the script it put before the
// client script, with the page's script and styles for client-side navigation.
function routeData(): NavigationData {
  const data = (self as any).__kiv_route;
  return data !== null && typeof data === "object" ? data : { params: null, props: null };
}

// The style sheets the server linked, so that the hydrated head has the same links.
function serverStyles() {
  const links = document.querySelectorAll<HTMLLinkElement>("link[data-tandor-ssr]");
  return Array.from(links, link => link.getAttribute("href") ?? "");
}

let root: ReturnType<typeof hydrateRoot> | null = null;
let hydratedStyles: string[] = [];
// A navigation waiting for the route script it imported to call hydrate() with its modules.
let arriving: ((route: RouteModules) => void) | null = null;

export function hydrate(route: RouteModules) {
  if (arriving !== null) {
    const done = arriving;
    arriving = null;
    done(route);
    return root;
  }
  const data = routeData();
  const page = <Document styles={serverStyles()}>{routeElement(route, data)}</Document>;
  if (root === null) {
    hydratedStyles = serverStyles();
    root = hydrateRoot(document, page);
    if (typeof data.script === "string")
      startNavigation(route, data.script, data.perRequest === true);
  } else {
    root.render(page);
  }
  return root;
}

// Client-side navigation. A page's data ({ script, styles, params, props }) is, in a static build,
// the index.json beside its index.html, and otherwise what the server answers for the page's URL
// when asked for route data; its modules come from its route script, imported once (it calls
// hydrate(), which hands them over). Anything that fails loads the page in full.
const routeScripts = new Map<string, RouteModules>();
let imports: Promise<unknown> = Promise.resolve();
let navigationId = 0;
let askServer = false;

// The development server's runtime names the routes whose modules the page has, so that a route
// script brings only the modules that are new to the page.
function scriptUrlOf(script: string) {
  const runtime = (globalThis as any)[Symbol.for("kiv:hmr:runtime")];
  return typeof runtime?.routeScriptUrl === "function" ? runtime.routeScriptUrl(script) : script;
}

async function fetchRouteData(url: URL): Promise<{ data: NavigationData; url: URL }> {
  const response = askServer ? await fetch(url.href, { headers: { Accept: routeDataType } }) : await fetch(dataUrlOf(url));
  if (!response.ok)
    throw new Error("HTTP " + response.status + " for " + response.url);
  // A page that answers with something else (its own element, another site's redirect) is loaded.
  if (askServer && !(response.headers.get("Content-Type") ?? "").startsWith(routeDataType))
    throw new Error("No route data for " + url.href);
  // A redirect shows its target under the target's address.
  return { data: await response.json(), url: askServer && response.redirected ? new URL(response.url) : url };
}

function dataUrlOf(url: URL) {
  const path = url.pathname.replace(/\/index\.html$/, "").replace(/\/$/, "");
  return path + "/index.json";
}

function routeModulesOf(script: string): Promise<RouteModules> {
  const known = routeScripts.get(script);
  if (known !== undefined)
    return Promise.resolve(known);
  // One import at a time: each hands its modules to the navigation that made it.
  const loaded = imports.then(() => new Promise<RouteModules>((resolve, reject) => {
    arriving = resolve;
    import(/* @vite-ignore */ scriptUrlOf(script)).then(() => {
      if (arriving === resolve) {
        arriving = null;
        reject(new Error("The route script " + script + " did not hydrate"));
      }
    }, error => {
      arriving = null;
      reject(error);
    });
  }));
  imports = loaded.catch(() => {});
  return loaded.then(modules => {
    routeScripts.set(script, modules);
    return modules;
  });
}

async function goto(href: string, push: boolean) {
  const id = ++navigationId;
  let url = new URL(href, location.href);
  try {
    const answer = await fetchRouteData(url);
    const data = answer.data;
    url = answer.url;
    if (typeof data.script !== "string")
      throw new Error("The page at " + url.href + " has no script to navigate with");
    const modules = await routeModulesOf(data.script);
    if (id !== navigationId)
      return;
    const finish = await readyStyles(data.styles ?? []);
    if (id !== navigationId)
      return;
    if (push)
      history.pushState({ kivRoute: Date.now() }, "", url.href);
    // The head React renders stays as hydrated; the style links are kept by readyStyles().
    root!.render(<Document styles={hydratedStyles}>{routeElement(modules, data)}</Document>);
    // A later navigation's styles are its own: this one's sheets are not switched off over them.
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (id === navigationId)
        finish();
    }));
    if (push)
      window.scrollTo(0, 0);
  } catch (error) {
    console.warn("Client-side navigation failed, loading the page:", error);
    location.assign(url.href);
  }
}

// Each style sheet gets one link, made when first needed and enabled again when needed again; the
// page is shown once new ones have loaded, and the returned step (run after it painted) disables
// the links of sheets the page does not use.
async function readyStyles(urls: string[]) {
  const links = Array.from(document.querySelectorAll<HTMLLinkElement>("link[data-tandor-ssr], link[data-kiv-route-style]"));
  const loads: Promise<unknown>[] = [];
  for (const href of urls) {
    let link = links.find(item => item.getAttribute("href") === href);
    if (link === undefined) {
      link = document.createElement("link");
      link.rel = "stylesheet";
      link.href = href;
      link.setAttribute("data-kiv-route-style", "");
      const made = link;
      loads.push(new Promise(resolve => {
        made.onload = resolve;
        made.onerror = resolve;
      }));
      document.head.appendChild(link);
      links.push(link);
    } else {
      setStyleEnabled(link, true);
    }
  }
  await Promise.all(loads);
  return () => {
    for (const link of links) {
      if (!urls.includes(link.getAttribute("href") ?? ""))
        setStyleEnabled(link, false);
    }
  };
}

function setStyleEnabled(link: HTMLLinkElement, enabled: boolean) {
  // The sheet, not the link: a link's disabled attribute, taken away, loads the sheet anew.
  if (link.sheet !== null)
    link.sheet.disabled = !enabled;
  // The development runtime shows a changed sheet's new text in a sheet of its own.
  (globalThis as any)[Symbol.for("kiv:hmr:runtime")]?.styleLinkToggled?.(link, enabled);
}

function anchorOf(event: MouseEvent): HTMLAnchorElement | null {
  for (const target of event.composedPath()) {
    if (target instanceof HTMLAnchorElement && target.hasAttribute("href"))
      return target;
  }
  return null;
}

function startNavigation(route: RouteModules, script: string, perRequest: boolean) {
  routeScripts.set(script, route);
  askServer = perRequest;
  history.replaceState({ kivRoute: Date.now() }, "", location.href);
  document.addEventListener("click", event => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey)
      return;
    const anchor = anchorOf(event);
    if (anchor === null || (anchor.target !== "" && anchor.target !== "_self") || anchor.hasAttribute("download"))
      return;
    if ((anchor.getAttribute("rel") ?? "").split(/\s+/).includes("external"))
      return;
    const url = new URL(anchor.href, location.href);
    if (url.origin !== location.origin)
      return;
    // The same page: only its hash changes, as the browser does it.
    if (url.pathname === location.pathname && url.search === location.search)
      return;
    event.preventDefault();
    goto(url.href, true);
  });
  window.addEventListener("popstate", event => {
    if (typeof event.state?.kivRoute === "number")
      goto(location.href, false);
  });
  // The development server's runtime calls this when the server's output for the page changed:
  // the page is navigated to again, so React keeps the state of what stays.
  onServerSideReload(() => {
    history.replaceState({ kivRoute: Date.now() }, "", location.href);
    return goto(location.href, false);
  });
}
