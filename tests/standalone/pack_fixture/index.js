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
