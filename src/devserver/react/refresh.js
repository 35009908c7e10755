// The React Fast Refresh runtime that the built-in React integration ships, for projects that bring
// none: what the bundler's refresh transform calls (register, createSignatureFunctionForTransform)
// and what the page's runtime calls (injectIntoGlobalHook, performReactRefresh,
// isLikelyComponentType). Components are grouped in families by their registration id; after an
// update a family whose hook signature stayed the same is re-rendered keeping its state, any other
// is mounted anew. React reaches the families through the devtools hook's renderers.
const familyById = new Map();
const familyByType = new WeakMap();
const signatureByType = new WeakMap();
const pending = [];
const renderers = new Map();
const mountedRoots = new Set();
const memoType = Symbol.for("react.memo"), forwardRefType = Symbol.for("react.forward_ref");

const signatureKey = (type) => {
  const signature = signatureByType.get(type);
  if (signature === undefined) return null;
  if (signature.fullKey === null) {
    let key = signature.key;
    // Custom hooks a component calls are part of its signature.
    const hooks = signature.getCustomHooks ? signature.getCustomHooks() : [];
    for (const hook of hooks) {
      if (typeof hook !== "function") { signature.forceReset = true; continue; }
      const inner = signatureKey(hook);
      if (inner === null) continue;
      key += "\n---\n" + inner;
      if (signatureByType.get(hook).forceReset) signature.forceReset = true;
    }
    signature.fullKey = key;
  }
  return signature.fullKey;
};
const keepsState = (previous, next) => {
  if (typeof previous !== typeof next) return false;
  if (typeof previous === "function" && next.prototype?.isReactComponent) return false;
  if (signatureKey(previous) !== signatureKey(next)) return false;
  return !(signatureByType.get(next)?.forceReset);
};

const register = (type, id) => {
  if (type === null || (typeof type !== "function" && typeof type !== "object")) return;
  if (familyByType.has(type)) return;
  let family = familyById.get(id);
  if (family === undefined) familyById.set(id, family = { current: type });
  else pending.push([family, type]);
  familyByType.set(type, family);
  if (typeof type === "object") {
    if (type.$$typeof === forwardRefType) register(type.render, id + "$render");
    else if (type.$$typeof === memoType) register(type.type, id + "$type");
  }
};

const createSignatureFunctionForTransform = () => {
  let first, customHooks = false, collected = false;
  return (type, key, forceReset, getCustomHooks) => {
    if (typeof key === "string") {
      if (first === undefined) { first = type; customHooks = typeof getCustomHooks === "function"; }
      if (type !== null && (typeof type === "function" || typeof type === "object"))
        signatureByType.set(type, { key, forceReset: forceReset === true, getCustomHooks, fullKey: null });
      return type;
    }
    // Called with no arguments on each render: the first one settles the custom hooks.
    if (!collected && customHooks) { collected = true; signatureKey(first); }
  };
};

const performReactRefresh = () => {
  if (pending.length === 0) return null;
  const updatedFamilies = new Set(), staleFamilies = new Set();
  for (const [family, next] of pending.splice(0)) {
    const previous = family.current;
    family.current = next;
    (keepsState(previous, next) ? updatedFamilies : staleFamilies).add(family);
  }
  const update = { updatedFamilies, staleFamilies };
  for (const renderer of renderers.values())
    for (const root of mountedRoots)
      if (root.__renderer === undefined || renderers.get(root.__renderer) === renderer) renderer.scheduleRefresh(root, update);
  return update;
};

const injectIntoGlobalHook = (window) => {
  let hook = window.__REACT_DEVTOOLS_GLOBAL_HOOK__;
  if (hook === undefined) {
    let next = 0;
    hook = window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      renderers: new Map(), supportsFiber: true, checkDCE() {},
      inject(renderer) { const id = ++next; this.renderers.set(id, renderer); return id; },
      onScheduleFiberRoot() {}, onCommitFiberRoot() {}, onCommitFiberUnmount() {},
    };
  }
  const inject = hook.inject;
  hook.inject = function (renderer) {
    const id = inject.call(this, renderer);
    if (typeof renderer.scheduleRefresh === "function" && typeof renderer.setRefreshHandler === "function") {
      renderers.set(id, renderer);
      renderer.setRefreshHandler((type) => familyByType.get(type));
    }
    return id;
  };
  const commit = hook.onCommitFiberRoot;
  hook.onCommitFiberRoot = function (id, root, priority, didError) {
    if (renderers.has(id)) {
      root.__renderer = id;
      const element = root.current?.memoizedState?.element;
      if (element === null || element === undefined) mountedRoots.delete(root);
      else mountedRoots.add(root);
    }
    return commit.apply(this, arguments);
  };
};

const isLikelyComponentType = (type) => {
  if (typeof type === "function") {
    if (type.prototype?.isReactComponent) return true;
    const name = type.name;
    return typeof name === "string" && /^[A-Z]/.test(name);
  }
  return type !== null && typeof type === "object" && (type.$$typeof === memoType || type.$$typeof === forwardRefType);
};

Object.assign(exports, { register, createSignatureFunctionForTransform, performReactRefresh, injectIntoGlobalHook, isLikelyComponentType });
