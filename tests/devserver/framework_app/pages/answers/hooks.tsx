// The framework's server hooks as server code may call them: each refusal of bad arguments, then
// a built route's bundle by its path and what rendering it for another URL takes.
export const mode = "ssr";

function attempt(call) {
  try {
    return call();
  } catch (error) {
    return `${error.name}${error.code ? " " + error.code : ""}: ${error.message}`;
  }
}

export default function Hooks({ request }) {
  const lines = [
    attempt(() => bundleNewRoute(request)),
    attempt(() => bundleNewRoute(null, "/")),
    attempt(() => bundleNewRoute({}, "/")),
    attempt(() => bundleNewRoute(request, 1)),
    attempt(() => bundleNewRoute(request, "")),
    attempt(() => bundleNewRoute(request, "blog/hello")),
    attempt(() => bundleNewRoute(request, "/no/such/route")),
    attempt(() => bundleNewRoute(request.clone(), "/")),
    attempt(() => newRouteParams(request, "/")),
    attempt(() => newRouteParams(request, "/", -1)),
    attempt(() => newRouteParams(request, 5, 0)),
    attempt(() => newRouteParams({}, "/", 0)),
    attempt(() => {
      const [index, pending] = bundleNewRoute(request, "/blog/hello?from=hooks");
      const info = newRouteParams(request, "/blog/other", index);
      return `${typeof index} ${pending} ${Object.keys(info).join(",")} ${JSON.stringify(info.params)} ${info.routeModules.length} ${info.clientEntryUrl.startsWith("/_kiv/client/route-")}`;
    }),
    `${bundleNewRoute.length} ${newRouteParams.length} ${Object.keys(globalThis).includes("bundleNewRoute")}`,
  ];
  return <pre id="hooks">{lines.join("\n")}</pre>;
}
