// A pack as a user writes one: functions with and without views, one that
// drives an application, one that calls another pack, one left waiting.
import { createElement as h } from "react";
import { Button, Stack, Text } from "tesmar/ui";
import { Element as Handle, Key, Pack as OtherPack, app, menubar } from "tesmar";

export const VERSION = 3;

let clicks = 0;
const more = action(n => {
  clicks += n ?? 1;
});

export function counter() {
  return clicks;
}
counter.View = () => h(Stack, null, h(Text, null, "clicks " + clicks), h(Button, { title: "more", onPress: more }));

export async function echo(payload) {
  return { got: payload.x, el: payload.el, isElement: payload.el instanceof Handle, globalIsPacks: Function === globalThis.Function && typeof Function.init === "function" };
}
echo.end = () => "bye";

export function plain() {}
plain.View = 5;

export async function drive() {
  const editor = await app("com.example.Editor");
  const chord = new Key("cmd+shift+k");
  await editor.key.press("cmd+shift+k");
  await menubar(editor, "File", "Save");
  return { key: chord.key, modifiers: chord.modifiers };
}

export async function other() {
  return OtherPack.init("example.com", "tools").run("sum", [1, 2]);
}

export async function hang() {
  return new Handle(3).walk("never");
}

// The rules the module applies before anything is sent.
export async function units() {
  const { ElementDelegate, Var } = await import("tesmar");
  const keys = [["cmd+a"], ["a+cmd"], ["cmd", "shift"], ["capsLock"], ["ctrl+opt+shift+F5"]].map(parts => {
    const chord = new Key(...parts);
    return [chord.key, chord.modifiers];
  });
  const unbound = await new Key("k").press().then(() => "sent", error => error.message);
  const steps = [Handle.transformStep("x"), Handle.transformStep({ enabled: true, title: "A*", role: { literal: "AXButton" } })];
  const names = ["valueChanged", "UIElementDestroyed", "focusedUIElementChanged", "somethingElse"].map(ElementDelegate.transformNotificationName);
  const info = ElementDelegate.transformCallback(event => event.info)({ info: { AXFooKey: 1, AXKey: 2, other: 3 } });

  const missing = await app("com.example.Missing");
  const nowhere = missing.$({ title: "Nothing" });
  const misses = [];
  for (let i = 0; i < 2; i++) await nowhere.element.catch(error => misses.push(error.message));

  const speed = new Var("speed", 3);
  speed.value = 5; // before the host declared it: lost
  const early = speed.value;
  await missing.key.press("x"); // a round trip: the declaration has been answered by now
  return { keys, unbound, steps, names, info, misses, early, late: speed.value };
}
