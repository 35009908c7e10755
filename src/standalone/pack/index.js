// The pack process: started by the host application with the path of the
// socket it listens on and the pack's directory; loads the pack and serves the
// host's requests until the host hangs up.
import { writeFile } from "fs/promises";
import path from "path";
import { pathToFileURL } from "url";
import { connectHost } from "./host.js";
import {
  apps,
  decodePayload,
  encodePayload,
  functions,
  notificationCallbacks,
  resolvePendingAppElement,
  reviveHandles,
  setHost,
  tesmarModule,
} from "./tesmar.js";
import { instanceId, renderView, runViewAction, ui, View } from "./views.js";

Kiv.plugin({
  name: "tesmar/ui",
  setup(build) {
    build.module("tesmar", () => ({ exports: tesmarModule, loader: "object" }));
    build.module("tesmar/ui", () => ({ exports: ui, loader: "object" }));
  },
});

// Packs use these without importing them; `Function` is the pack's own.
for (const name of ["Pack", "App", "Function", "Element", "Modifier", "Key", "ScrollWheel", "Var", "Vars", "View", "action"]) {
  globalThis[name] = tesmarModule[name];
}

function resolveAppElement(app, label) {
  resolvePendingAppElement(app).catch(error =>
    console.error(`[${label}] Error resolving pending app element for app ${app}`, error),
  );
}

const route = handler => ({ handler, validate: params => params });

const routes = {
  runFunction: route(async ({ function: handle, payload }) => {
    const fn = functions.get(handle);
    if (!fn) throw new Error("FunctionNotFound:" + handle);
    const result = await fn.run(decodePayload(payload));
    return result === undefined ? null : encodePayload(result);
  }),
  endFunction: route(async ({ function: handle }) => {
    const fn = functions.get(handle);
    if (!fn) {
      console.warn("[pack] endFunction: no function found for " + handle);
      return null;
    }
    return typeof fn.end === "function" ? await fn.end() : null;
  }),
  accessibilityNotification: route(async ({ notification, event }) => {
    const callback = notificationCallbacks.get(notification);
    if (callback) {
      try {
        await callback(event);
      } catch (error) {
        console.warn("AX callback error", error);
      }
    }
    return null;
  }),
  workspaceAppActivated: route(async ({ app }) => {
    console.log("App " + app + " activated");
    resolveAppElement(app, "workspaceAppActivated");
    await apps.get(app)?.onactivate?.();
    return null;
  }),
  workspaceAppDeactivated: route(async ({ app }) => {
    console.log("App " + app + " deactivated");
    Kiv.gc(true);
    resolveAppElement(app, "workspaceAppDeactivated");
    await apps.get(app)?.ondeactivate?.();
    return null;
  }),
  workspaceAppTerminated: route(async ({ app }) => {
    console.log("App " + app + " terminated");
    await apps.get(app)?.onterminate?.();
    return null;
  }),
  renderView: route(({ view }) => renderView(view)),
  runViewAction: route(({ actionId, args, view }) => runViewAction(actionId, args, view)),
};

// The host confines the process to the pack directory; refuse to load pack code
// when a write beside it goes through.
async function checkSandbox(packDir) {
  const probe = path.join(path.dirname(packDir), ".tesmar-sandbox-write-test-" + process.pid);
  console.debug("[sandbox] checking parent write denial: " + probe);
  try {
    // Exclusive create: a file or link planted at the probe path is never written through.
    await writeFile(probe, "Tesmar sandbox write probe\n", { flag: "wx" });
  } catch (error) {
    if (error?.code === "EPERM") {
      console.debug("[sandbox] parent write denied by SBPL as expected");
      return;
    }
    console.debug("[sandbox] parent write probe failed for an unexpected reason", error);
    throw error;
  }
  console.debug("[sandbox] parent write probe unexpectedly succeeded");
  throw new Error("Pack sandbox is not enforcing the expected SBPL profile; wrote outside the pack root: " + probe);
}

async function registerExport(name, fn) {
  if (typeof fn !== "function") return;
  try {
    let view;
    if (Object.hasOwn(fn, "View")) {
      const given = fn.View;
      if (given instanceof View) view = given;
      else if (typeof given === "function") view = new View(given);
      else console.error(`[pack] invalid View for function "${name}"`, given, typeof given);
    }
    await tesmarModule.Function.init(name, fn, fn.end, view);
  } catch (error) {
    console.error(`[pack] error initializing function "${name}"`, error);
  }
}

const socketPath = Kiv.argv[2];
if (!socketPath) throw new Error("Pack process expected a socket path as its first argument");
const call = await connectHost(socketPath, routes, reviveHandles, () => process.exit(0));
setHost(call);
console.log("[pack] connected: " + instanceId);

if (!Kiv.argv[3]) throw new Error("Pack process expected a pack directory as its second argument");
const packDir = path.resolve(Kiv.argv[3]);
process.chdir(packDir);
await checkSandbox(packDir);

let entry;
for (const name of ["index.js", "index.ts", "index.tsx"]) {
  const candidate = path.join(packDir, name);
  if (await Kiv.file(candidate).exists()) {
    entry = candidate;
    break;
  }
}
if (!entry) throw new Error("Pack entrypoint not found in " + packDir);

const pack = await import(pathToFileURL(entry).href);
await Promise.allSettled(Object.entries(pack).map(([name, value]) => registerExport(name, value)));
await call("ready", {});
