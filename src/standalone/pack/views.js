// Views are React element trees of the host's own components, serialised with
// the React Server Components renderer; their event handlers stay here as
// server actions that the host calls by id.
import { createElement } from "react";
import {
  registerClientReference,
  registerServerReference,
  renderToReadableStream,
} from "react-server-dom-webpack/server";

// Prefixes every action id, so ids of two runs of a pack never meet.
export const instanceId = Math.random().toString(36).slice(2);

const UI_MODULE = "tesmar/ui";
const component = name => registerClientReference({}, UI_MODULE, name);

// Export order of the module as packs see it.
export const ui = {
  Text: component("Text"),
  Stack: component("Stack"),
  Function: component("Function"),
  Card: component("Card"),
  Button: component("Button"),
};

export class ActionRegistry {
  #counter = 0;
  #actions = new Map();
  #manifest;

  constructor(modules, id) {
    this.modules = modules;
    this.instanceId = id;
  }

  register(fn) {
    const id = this.instanceId + ":" + this.#counter++;
    this.#actions.set(id, fn);
    registerServerReference(fn, id, null);
    return fn;
  }

  execute(actionId, args) {
    const fn = this.#actions.get(actionId);
    if (!fn) {
      const known = [...this.#actions.keys()].join(",");
      throw new Error(`Unknown action "${actionId}" \u2014 registered: [${known}]`);
    }
    return fn(...args);
  }

  get manifest() {
    if (!this.#manifest) {
      this.#manifest = {};
      for (const id of Object.keys(this.modules)) this.#manifest[id] = { id, chunks: [], name: "" };
    }
    return this.#manifest;
  }

  serialize(element) {
    return new Response(renderToReadableStream(element, this.manifest)).text();
  }
}

export const actions = new ActionRegistry({ [UI_MODULE]: ui }, instanceId);

const views = new Map();
let nextViewId = 0;

export class View {
  #render;

  constructor(render) {
    this.#render = render;
    this.id = nextViewId++;
    views.set(this.id, this);
  }

  render() {
    try {
      return actions.serialize(this.#render());
    } catch (error) {
      return Promise.reject(error);
    }
  }
}

export function action(fn) {
  return actions.register(fn);
}

// The view of a function declared without one: the host's card for it.
export function defaultView(name) {
  return new View(() => createElement(ui.Function, { name }));
}

export function renderView(viewId) {
  const view = views.get(viewId);
  return view ? view.render() : null;
}

export async function runViewAction(actionId, args, viewId) {
  await actions.execute(actionId, Array.isArray(args) ? args : []);
  return renderView(viewId);
}
