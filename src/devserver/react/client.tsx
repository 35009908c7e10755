// The browser half of the built-in React integration: the document a route renders in, the route's
// element (its page wrapped in its layouts) and the hydration of a server-rendered page. The server
// half renders the same tree, so hydration finds what the server wrote.
import * as React from "react";
import { hydrateRoot } from "react-dom/client";

if (typeof React.use !== "function")
  throw new Error("Kiv's React integration requires React 19");

export type RouteModules = { pageModule: any; layouts: any[] };
export type RouteData = { params: Record<string, string> | null; props: Record<string, unknown> | null };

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
// client script.
function routeData(): RouteData {
  const data = (self as any).__kiv_route;
  return data !== null && typeof data === "object" ? data : { params: null, props: null };
}

// The style sheets the server linked, so that the hydrated head has the same links.
function serverStyles() {
  const links = document.querySelectorAll<HTMLLinkElement>("link[data-tandor-ssr]");
  return Array.from(links, link => link.getAttribute("href") ?? "");
}

let root: ReturnType<typeof hydrateRoot> | null = null;

export function hydrate(route: RouteModules) {
  const data = routeData();
  const page = <Document styles={serverStyles()}>{routeElement(route, data)}</Document>;
  if (root === null)
    root = hydrateRoot(document, page);
  else
    root.render(page);
  return root;
}
