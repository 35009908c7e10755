// The module packs import as "tesmar": every operation turns into a request to
// the host, which alone talks to the accessibility interface of the system.
import { action, defaultView, View } from "./views.js";

let host = () => Promise.reject(new Error("not connected to the host"));

export function setHost(call) {
  host = call;
}

const ignore = () => {};

// Process-wide registries the host's requests read.
export const functions = new Map();
export const apps = new Map();
export const notificationCallbacks = new Map();
const pendingAppElements = new Map();

export const Modifier = Object.freeze({
  CapsLock: 2,
  Shift: 4,
  Control: 8,
  Option: 16,
  Command: 32,
  Help: 64,
  SecondaryFn: 128,
  Numpad: 256,
});

const modifierBits = new Map([
  ["caps", 2], ["capsLock", 2], ["alphaShift", 2],
  ["shift", 4],
  ["control", 8], ["ctrl", 8],
  ["option", 16], ["alternate", 16], ["opt", 16], ["alt", 16],
  ["command", 32], ["cmd", 32],
  ["help", 64],
  ["secondaryFn", 128],
  ["numpad", 256],
]);

// BUTTON -> "AXButton", POP_UP_BUTTON -> "AXPopUpButton"; `special` names the
// constants whose text keeps an acronym.
function constants(members, special = {}) {
  const table = {};
  for (const member of members.split(" ")) {
    const words = member.split("_").map(word => word[0] + word.slice(1).toLowerCase());
    table[member] = Object.freeze({ literal: special[member] ?? "AX" + words.join("") });
  }
  return Object.freeze(table);
}

export const Role = constants(
  "APPLICATION SYSTEM_WIDE WINDOW SHEET DRAWER GROW_AREA IMAGE UNKNOWN BUTTON RADIO_BUTTON CHECK_BOX " +
    "POP_UP_BUTTON MENU_BUTTON TAB_GROUP TABLE COLUMN ROW OUTLINE BROWSER SCROLL_AREA SCROLL_BAR RADIO_GROUP " +
    "LIST GROUP VALUE_INDICATOR COMBO_BOX SLIDER INCREMENTOR BUSY_INDICATOR PROGRESS_INDICATOR " +
    "RELEVANCE_INDICATOR TOOLBAR DISCLOSURE_TRIANGLE TEXT_FIELD TEXT_AREA STATIC_TEXT HEADING MENU_BAR " +
    "MENU_BAR_ITEM MENU MENU_ITEM SPLIT_GROUP SPLITTER COLOR_WELL TIME_FIELD DATE_FIELD HELP_TAG MATTE " +
    "DOCK_ITEM RULER RULER_MARKER GRID LEVEL_INDICATOR CELL LAYOUT_AREA LAYOUT_ITEM HANDLE POPOVER IMAGE_MAP",
);

export const Subrole = constants(
  "CLOSE_BUTTON MINIMIZE_BUTTON ZOOM_BUTTON TOOLBAR_BUTTON FULL_SCREEN_BUTTON SECURE_TEXT_FIELD TABLE_ROW " +
    "OUTLINE_ROW UNKNOWN STANDARD_WINDOW DIALOG SYSTEM_DIALOG FLOATING_WINDOW SYSTEM_FLOATING_WINDOW " +
    "DECORATIVE INCREMENT_ARROW DECREMENT_ARROW INCREMENT_PAGE DECREMENT_PAGE SORT_BUTTON SEARCH_FIELD " +
    "TIMELINE RATING_INDICATOR CONTENT_LIST DEFINITION_LIST DESCRIPTION_LIST TOGGLE SWITCH " +
    "APPLICATION_DOCK_ITEM DOCUMENT_DOCK_ITEM FOLDER_DOCK_ITEM MINIMIZED_WINDOW_DOCK_ITEM URL_DOCK_ITEM " +
    "DOCK_EXTRA_DOCK_ITEM TRASH_DOCK_ITEM SEPARATOR_DOCK_ITEM PROCESS_SWITCHER_LIST TAB_PANEL",
  { URL_DOCK_ITEM: "AXURLDockItem" },
);

export const Action = constants(
  "PRESS INCREMENT DECREMENT CONFIRM CANCEL SHOW_ALTERNATE_UI SHOW_DEFAULT_UI RAISE SHOW_MENU PICK",
  { SHOW_ALTERNATE_UI: "AXShowAlternateUI", SHOW_DEFAULT_UI: "AXShowDefaultUI" },
);

export const Notification = constants(
  "MAIN_WINDOW_CHANGED FOCUSED_WINDOW_CHANGED FOCUSED_UI_ELEMENT_CHANGED APPLICATION_ACTIVATED " +
    "APPLICATION_DEACTIVATED APPLICATION_HIDDEN APPLICATION_SHOWN WINDOW_CREATED WINDOW_MOVED WINDOW_RESIZED " +
    "WINDOW_MINIATURIZED WINDOW_DEMINIATURIZED DRAWER_CREATED SHEET_CREATED HELP_TAG_CREATED VALUE_CHANGED " +
    "UI_ELEMENT_DESTROYED ELEMENT_BUSY_CHANGED MENU_OPENED MENU_CLOSED MENU_ITEM_SELECTED ROW_COUNT_CHANGED " +
    "ROW_EXPANDED ROW_COLLAPSED SELECTED_CELLS_CHANGED UNITS_CHANGED SELECTED_CHILDREN_MOVED " +
    "SELECTED_CHILDREN_CHANGED RESIZED MOVED CREATED SELECTED_ROWS_CHANGED SELECTED_COLUMNS_CHANGED " +
    "SELECTED_TEXT_CHANGED TITLE_CHANGED LAYOUT_CHANGED ANNOUNCEMENT_REQUESTED ACTIVE_ELEMENT_CHANGED " +
    "CURRENT_STATE_CHANGED EXPANDED_CHANGED INVALID_STATUS_CHANGED LAYOUT_COMPLETE LIVE_REGION_CHANGED " +
    "LIVE_REGION_CREATED LOAD_COMPLETE",
  { FOCUSED_UI_ELEMENT_CHANGED: "AXFocusedUIElementChanged", UI_ELEMENT_DESTROYED: "AXUIElementDestroyed" },
);

export const Orientation = Object.freeze({
  HORIZONTAL: Object.freeze({ literal: "AXHorizontalOrientation" }),
  VERTICAL: Object.freeze({ literal: "AXVerticalOrientation" }),
  UNKNOWN: Object.freeze({ literal: "AXUnknownOrientation" }),
});

export const SortDirection = Object.freeze({
  ASCENDING: Object.freeze({ literal: "AXAscendingSortDirection" }),
  DESCENDING: Object.freeze({ literal: "AXDescendingSortDirection" }),
  UNKNOWN: Object.freeze({ literal: "AXUnknownSortDirection" }),
});

// "valueChanged" -> "AXValueChanged"; names that open with an acronym keep it
// ("UIElementDestroyed").
const notificationTexts = new Map(
  Object.values(Notification).map(({ literal }) => {
    const bare = literal.slice(2);
    const camel = /^[A-Z]{2}/.test(bare) ? bare : bare[0].toLowerCase() + bare.slice(1);
    return [camel, literal];
  }),
);

const attributeNames = (
  "elementBusy focusedApplication isApplicationRunning shownMenuUIElement labelValue labelUIElements url " +
  "columnTitle incrementButton decrementButton incrementor document previousContents nextContents contents " +
  "splitters selected expanded filename overflowButton tabs edited header orientation verticalScrollBar " +
  "horizontalScrollBar markerTypeDescription markerType unitDescription units markerUIElements " +
  "matteContentUIElement matteHole disclosedByRow disclosedRows disclosing index columnHeaderUIElements " +
  "sortDirection selectedColumns visibleColumns columns selectedRows visibleRows rows yearField monthField " +
  "dayField ampmfield secondField minuteField hourField extrasMenuBar focusedUIElement focusedWindow " +
  "mainWindow hidden frontmost windows menuBar menuItemPrimaryUIElement menuItemMarkChar " +
  "menuItemCmdModifiers menuItemCmdGlyph menuItemCmdVirtualKey menuItemCmdChar cancelButton defaultButton " +
  "modal growArea proxy toolbarButton minimizeButton zoomButton closeButton minimized main " +
  "sharedCharacterRange sharedTextUIElements numberOfCharacters visibleCharacterRange selectedTextRanges " +
  "selectedTextRange selectedText placeholderValue allowedValues valueWraps valueIncrement maxValue minValue " +
  "valueDescription value size position focused enabled sharedFocusElements linkedUIElements " +
  "servesAsTitleForUIElements titleUIElement topLevelUIElement window visibleChildren selectedChildren " +
  "children parent help description title roleDescription subrole role identifier alternateUIVisible"
).split(" ");

const actionMethods = {
  pick: "AXPick",
  showMenu: "AXShowMenu",
  raise: "AXRaise",
  showDefaultUI: "AXShowDefaultUI",
  showAlternateUI: "AXShowAlternateUI",
  cancel: "AXCancel",
  confirm: "AXConfirm",
  decrement: "AXDecrement",
  increment: "AXIncrement",
  press: "AXPress",
};

// One accessor per attribute and one method per action, over the class's own
// getAttribute and runAction.
function addAccessibilityMembers(cls) {
  for (const name of attributeNames) {
    Object.defineProperty(cls.prototype, name, {
      get() {
        return this.getAttribute(name);
      },
      configurable: true,
    });
  }
  for (const [method, axAction] of Object.entries(actionMethods)) {
    Object.defineProperty(cls.prototype, method, {
      value() {
        return this.runAction(axAction);
      },
      configurable: true,
      writable: true,
    });
  }
}

// Proxies that read any attribute or run any action by its name.
function attributeProxy(target) {
  return new Proxy({}, { get: (_, key) => (typeof key === "string" ? target.getAttribute(key) : undefined) });
}

function actionProxy(target) {
  return new Proxy({}, { get: (_, key) => (typeof key === "string" ? () => target.runAction(key) : undefined) });
}

const disposeSymbol = Symbol.dispose ?? defineSymbol("dispose");
const asyncDisposeSymbol = Symbol.asyncDispose ?? defineSymbol("asyncDispose");

function defineSymbol(name) {
  const symbol = Symbol("Symbol." + name);
  Object.defineProperty(Symbol, name, { value: symbol });
  return symbol;
}

// Released elements tell the host it may forget the handle.
const collected = new FinalizationRegistry(handle => Element.dispose(handle));

function stepMatcher(value) {
  if (typeof value === "string") return { glob: value };
  if (typeof value === "boolean") return value;
  if (value && typeof value === "object" && ("glob" in value || "literal" in value)) return value;
  return objectStep(value);
}

function objectStep(step) {
  return Object.entries(Object(step)).map(([key, value]) => ({ [key]: stepMatcher(value) }));
}

export class Element {
  #handle;

  constructor(handle) {
    if (typeof handle !== "number") throw new Error("Element handle must be a number");
    this.#handle = handle;
    collected.register(this, handle, this);
    this.attribute = attributeProxy(this);
    this.action = actionProxy(this);
  }

  static dispose(handle) {
    host("disposeElement", { element: handle }).catch(ignore);
  }

  static transformStep(step) {
    return typeof step === "string" ? [step] : objectStep(step);
  }

  static formatPath(steps) {
    return steps.map(step => (typeof step === "string" ? step : JSON.stringify(step))).join(" -> ");
  }

  get handle() {
    return this.#handle;
  }

  async walk(...steps) {
    const found = await host("walkElement", { root: this.#handle, filterPath: steps.map(Element.transformStep) });
    if (!found) return null;
    return found instanceof Element ? found : new Element(found);
  }

  getAttribute(attribute) {
    return host("getElementAttribute", { element: this.#handle, attribute });
  }

  setAttribute(attribute, value) {
    return host("setElementAttribute", { element: this.#handle, attribute, value });
  }

  runAction(action) {
    return host("performElementAction", { element: this.#handle, action });
  }

  on(notificationName, callback) {
    let observer;
    host("observeElementNotification", { element: this.#handle, notificationName }).then(
      id => {
        observer = id;
        notificationCallbacks.set(id, callback);
      },
      error => console.error("[Element.on] Error registering AX notification", notificationName, error),
    );
    return () => {
      if (observer === undefined) return;
      const id = observer;
      observer = undefined;
      notificationCallbacks.delete(id);
      host("unobserveElementNotification", { notification: id }).catch(ignore);
    };
  }

  [disposeSymbol]() {
    collected.unregister(this);
    Element.dispose(this.#handle);
  }

  async [asyncDisposeSymbol]() {
    this[disposeSymbol]();
  }
}
addAccessibilityMembers(Element);

function asElement(handle) {
  return handle instanceof Element ? handle : new Element(handle);
}

// Handles travel as {"#e": handle}: incoming ones become Elements as lines are
// parsed, outgoing payloads write any object with a numeric handle that way.
export function reviveHandles(key, value) {
  if (value && typeof value === "object" && !Array.isArray(value) && Object.hasOwn(value, "#e")) {
    return new Element(value["#e"]);
  }
  return value;
}

export function encodePayload(value) {
  return JSON.stringify(value, (key, item) =>
    item && typeof item === "object" && typeof item.handle === "number" ? { "#e": item.handle } : item,
  );
}

export function decodePayload(text) {
  if (typeof text !== "string") throw new Error("Expected serialized string");
  return JSON.parse(text, reviveHandles);
}

// Asks the host for an application's root element; a miss is retried on the
// application's next activation or deactivation.
export async function resolvePendingAppElement(app) {
  const pending = pendingAppElements.get(app);
  if (!pending) {
    console.debug("[resolvePendingAppElement] no pending app element for app " + app);
    return;
  }
  const handle = await host("getAppElement", { app });
  if (handle === null || handle === undefined) throw new Error("Failed to get app element for app " + app);
  if (pendingAppElements.get(app) !== pending) return;
  pendingAppElements.delete(app);
  pending.resolve(asElement(handle));
}

function applicationOf(bound, given, message) {
  const app = bound ?? given;
  if (app === undefined || app === null) throw new Error(message);
  return app;
}

export class Key {
  #application;

  constructor(...parts) {
    if (parts.length === 1) parts = String(parts[0]).split("+");
    parts = parts.filter(part => part !== "" && part !== undefined && part !== null).map(String);
    let key;
    let modifiers = 0;
    parts.forEach((part, index) => {
      const bit = modifierBits.get(part);
      if (bit) modifiers |= bit;
      else key = part;
      // A chord of modifiers alone presses its last one.
      if (key === undefined && index === parts.length - 1) key = part;
    });
    this.key = key;
    this.modifiers = modifiers;
  }

  set application(app) {
    this.#application = app;
  }

  down(app) {
    return this.#send("keyboardKeyDown", app);
  }

  up(app) {
    return this.#send("keyboardKeyUp", app);
  }

  press(app) {
    return this.#send("keyboardKeyPress", app);
  }

  async #send(method, given) {
    const app = applicationOf(
      this.#application,
      given,
      "Key is not associated with an application, and no application was provided as an argument",
    );
    return host(method, { app, key: this.key, modifiers: this.modifiers });
  }
}

export class ScrollWheel {
  #application;

  set application(app) {
    this.#application = app;
  }

  y(delta, app) {
    return this.#send("scrollWheelY", delta, app);
  }

  x(delta, app) {
    return this.#send("scrollWheelX", delta, app);
  }

  async #send(method, delta, given) {
    const app = applicationOf(this.#application, given, "No application \u2014 set .application or pass one");
    return host(method, { app, delta });
  }
}

export class App {
  static register(bundleIdentifier) {
    return host("registerApp", { bundleIdentifier });
  }

  static async init(bundleIdentifier) {
    return new App(await App.register(bundleIdentifier));
  }

  constructor(handle) {
    this.handle = handle;
    apps.set(handle, this);
    this.element = new Promise(resolve => pendingAppElements.set(handle, { resolve }));
    resolvePendingAppElement(handle).catch(ignore);

    const key = (...spec) => {
      const bound = new Key(...spec);
      bound.application = handle;
      return bound;
    };
    key.down = (...spec) => key(...spec).down();
    key.up = (...spec) => key(...spec).up();
    key.press = (...spec) => key(...spec).press();
    this.key = key;

    const scroll = () => {
      const wheel = new ScrollWheel();
      wheel.application = handle;
      return wheel;
    };
    scroll.y = delta => scroll().y(delta);
    scroll.x = delta => scroll().x(delta);
    this.scroll = scroll;
  }

  [disposeSymbol]() {
    apps.delete(this.handle);
  }

  async [asyncDisposeSymbol]() {
    this[disposeSymbol]();
  }
}

export class ElementDelegate {
  #parent;
  #steps;
  #element;

  constructor(parent, steps, element) {
    this.#parent = parent;
    this.#steps = steps && steps.length ? steps : null;
    if (element) this.#element = Promise.resolve(element);
    this.attribute = attributeProxy(this);
    this.action = actionProxy(this);
  }

  static transformNotificationName(name) {
    return typeof name === "string" && notificationTexts.has(name) ? notificationTexts.get(name) : name;
  }

  // Keys AXFooKey of an event's info are also offered as "foo".
  static transformCallback(callback) {
    return event => {
      const info = event?.info;
      if (info && typeof info === "object") {
        for (const key of Object.keys(info)) {
          if (key.length > 5 && key.startsWith("AX") && key.endsWith("Key")) {
            info[key[2].toLowerCase() + key.slice(3, -3)] = info[key];
          }
        }
      }
      return callback(event);
    };
  }

  get path() {
    if (!(this.#parent instanceof ElementDelegate)) return this.#steps;
    const above = this.#parent.path;
    if (!above) return this.#steps;
    return this.#steps ? [...above, ...this.#steps] : above;
  }

  get app() {
    let node = this.#parent;
    while (node instanceof ElementDelegate) node = node.#parent;
    return node;
  }

  get element() {
    if (!this.#element) {
      const path = this.path ?? [];
      const lookup = this.app.walk(...path).then(found => {
        if (!found) throw new Error("Element not found");
        return found;
      });
      // A miss is looked up again on the next use.
      lookup.catch(() => {
        if (this.#element === lookup) this.#element = undefined;
      });
      this.#element = lookup;
    }
    return this.#element;
  }

  invalidate() {
    this.#element = undefined;
  }

  $(...steps) {
    return new ElementDelegate(this, steps);
  }

  on(name, callback) {
    const registration = this.element.then(element =>
      element.on(ElementDelegate.transformNotificationName(name), ElementDelegate.transformCallback(callback)),
    );
    registration.catch(error => console.error("[Element.on] Error registering AX notification", name, error));
    return async () => (await registration)();
  }

  getAttribute(name) {
    return this.#through(element => element.getAttribute(name));
  }

  setAttribute(name, value) {
    return this.#through(element => element.setAttribute(name, value));
  }

  runAction(name) {
    return this.#through(element => element.runAction(name));
  }

  async #through(use) {
    try {
      return await use(await this.element);
    } catch (error) {
      this.invalidate();
      throw error;
    }
  }
}
addAccessibilityMembers(ElementDelegate);

export class AppDelegate {
  #root;

  constructor(app) {
    this.app = app;
    this.#root = new ElementDelegate(this);
  }

  async walk(...steps) {
    const root = await this.app.element;
    return steps.length ? root.walk(...steps) : root;
  }

  get key() {
    return this.app.key;
  }

  get handle() {
    return this.app.handle;
  }

  get element() {
    return this.app.element;
  }

  get onactivate() {
    return this.app.onactivate;
  }

  set onactivate(callback) {
    this.app.onactivate = callback;
  }

  get ondeactivate() {
    return this.app.ondeactivate;
  }

  set ondeactivate(callback) {
    this.app.ondeactivate = callback;
  }

  get onterminate() {
    return this.app.onterminate;
  }

  set onterminate(callback) {
    this.app.onterminate = callback;
  }

  on(...args) {
    return this.#root.on(...args);
  }

  getAttribute(name) {
    return this.#root.getAttribute(name);
  }

  setAttribute(name, value) {
    return this.#root.setAttribute(name, value);
  }

  runAction(name) {
    return this.#root.runAction(name);
  }

  $(...steps) {
    return new ElementDelegate(this, steps);
  }
}
addAccessibilityMembers(AppDelegate);

export async function app(bundleIdentifier) {
  return new AppDelegate(await App.init(bundleIdentifier));
}

export async function menubar(delegate, ...titles) {
  if (!titles.length) return;
  let target = delegate.$({ role: Role.MENU_BAR });
  titles.forEach((title, index) => {
    if (index) target = target.$({ role: Role.MENU });
    target = target.$({ title });
  });
  return target.press();
}

export class Var {
  #name;
  #handle;
  #declared = false;
  #value = false;

  constructor(name, initial = false) {
    this.#name = name;
    host("declareVar", { name }).then(
      handle => {
        if (handle === null || handle === undefined) {
          console.error("Failed to declare var", { handle });
          return;
        }
        this.#handle = handle;
        this.#declared = true;
        this.value = initial;
      },
      error => console.error("Failed to declare var", { name, error }),
    );
  }

  get value() {
    return this.#value;
  }

  set value(value) {
    if (!this.#declared) {
      console.error("Var not declared, cannot set value", { name: this.#name });
      return;
    }
    const previous = this.#value;
    this.#value = value;
    host("setVar", { var: this.#handle, value }).catch(error => {
      console.error("Failed to set var value", { name: this.#name, value, error });
      this.#value = previous;
    });
  }
}

export function Vars(initial) {
  const vars = new Map(Object.keys(initial).map(name => [name, new Var(name, initial[name])]));
  const declared = key => {
    const found = vars.get(key);
    if (!found) throw new Error("Var " + key + " was not declared in Vars");
    return found;
  };
  return new Proxy(
    {},
    {
      get(_, key) {
        return typeof key === "string" ? declared(key).value : undefined;
      },
      set(_, key, value) {
        if (typeof key !== "string") {
          throw new Error(
            "Attempted to set Vars." + String(key) + " to " + String(value) + ", but key " + String(key) +
              " is of type " + typeof key + ". Vars only supports string keys.k",
          );
        }
        declared(key).value = value;
        return true;
      },
    },
  );
}

export class Pack {
  static register(publisherDomain, packName) {
    return { publisherDomain, packName };
  }

  static init(publisherDomain, packName) {
    return new Pack(Pack.register(publisherDomain, packName));
  }

  constructor(handle) {
    this.handle = handle;
  }

  async run(functionName, argument) {
    const payload = argument === undefined ? "null" : encodePayload(argument);
    const result = await host("runFunction", { ...this.handle, functionName, payload });
    return result === null || result === undefined ? undefined : decodePayload(result);
  }
}

// A function the pack offers the host; its view is what the host shows for it.
export class PackFunction {
  static async init(name, run, end, view) {
    if (typeof name !== "string") {
      throw new Error("First argument must be the function name. Got: " + String(name) + " (" + typeof name + ")");
    }
    if (!(view instanceof View)) {
      if (end instanceof View) {
        view = end;
        end = undefined;
      } else {
        view = defaultView(name);
      }
    }
    const handle = await host("defineFunction", { functionName: name, view: view.id });
    if (handle === null || handle === undefined) throw new Error(`Failed to declare function "${name}"`);
    return new PackFunction(handle, run, end);
  }

  constructor(handle, run, end) {
    this.handle = handle;
    this.run = run;
    this.end = end;
    functions.set(handle, this);
  }
}

// The module as packs import it, in its export order.
export const tesmarModule = {
  menubar,
  app,
  action,
  View,
  Vars,
  Var,
  Subrole,
  SortDirection,
  ScrollWheel,
  Role,
  Pack,
  Orientation,
  Notification,
  Modifier,
  Key,
  Function: PackFunction,
  ElementDelegate,
  Element,
  AppDelegate,
  App,
  Action,
};
