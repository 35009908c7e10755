// immer: drafts of nested objects, arrays, Maps and Sets; patches and their inverses; frozen results.
import {
  produce, produceWithPatches, applyPatches, enablePatches, enableMapSet, original, current, isDraft, nothing,
  createDraft, finishDraft, freeze, castDraft, Immer, immerable, type Draft, type Patch,
} from "immer";

enablePatches();
enableMapSet();

interface Todo { id: number; title: string; done: boolean; tags: string[] }
interface State { todos: Todo[]; filter: { status: "all" | "done"; text: string }; byId: Map<number, { seen: number }>; labels: Set<string> }
const base: State = {
  todos: [
    { id: 1, title: "write", done: false, tags: ["a"] },
    { id: 2, title: "test", done: true, tags: [] },
  ],
  filter: { status: "all", text: "" },
  byId: new Map([[1, { seen: 0 }]]),
  labels: new Set(["x"]),
};

const next = produce(base, (draft) => {
  draft.todos[0].done = true;
  draft.todos[0].tags.push("b");
  draft.todos.push({ id: 3, title: "ship", done: false, tags: [] });
  draft.byId.get(1)!.seen++;
  draft.byId.set(3, { seen: 1 });
  draft.labels.add("y");
  console.log("inside:", isDraft(draft.todos[0]), original(draft.todos[0])!.done, JSON.stringify(current(draft.todos[0])));
});
console.log("unchanged parts shared:", next.filter === base.filter, next.todos[1] === base.todos[1], next.todos[0] !== base.todos[0]);
console.log("base intact:", JSON.stringify(base.todos), base.byId.get(1)!.seen, [...base.labels].join(","));
console.log("next:", JSON.stringify(next.todos), JSON.stringify([...next.byId]), [...next.labels].join(","));
console.log("frozen:", Object.isFrozen(next), Object.isFrozen(next.todos[0]), Object.isFrozen(next.todos[0].tags), Object.isFrozen(base));
console.log("no-op:", produce(base, () => {}) === base, produce(base, (d) => { d.filter.text = ""; }) === base);

try {
  (next.todos[0] as Todo).title = "mutated";
  console.log("write to frozen: no error, value", next.todos[0].title);
} catch (e) {
  console.log("write to frozen:", (e as Error).constructor.name);
}

const [withPatches, patches, inverse] = produceWithPatches(base, (draft) => {
  draft.filter.status = "done";
  draft.todos.splice(0, 1);
  draft.todos[0].tags.push("z");
  delete (draft.filter as Partial<State["filter"]>).text;
  draft.byId.delete(1);
  draft.labels.delete("x");
});
const show = (ps: Patch[]) => JSON.stringify(ps.map((p) => ({ ...p, value: p.value instanceof Map || p.value instanceof Set ? [...p.value] : p.value })));
console.log("patches:", show(patches));
console.log("inverse:", show(inverse));
const replayed = applyPatches(base, patches);
const undone = applyPatches(withPatches, inverse);
console.log("replayed:", JSON.stringify(replayed.todos) === JSON.stringify(withPatches.todos), JSON.stringify(replayed.filter), replayed.byId.size, replayed.labels.size);
console.log("undone:", JSON.stringify(undone.todos) === JSON.stringify(base.todos), JSON.stringify(undone.filter), undone.byId.get(1)?.seen, [...undone.labels].join(","));

const curried = produce((draft: Draft<Todo>, title: string) => { draft.title = title; });
console.log("curried:", curried(base.todos[0], "renamed").title, base.todos[0].title);
console.log("replace:", JSON.stringify(produce(base.todos, () => [] as Todo[])), produce(base, () => nothing) === undefined);
const returned = produce({ n: 1 }, (d) => ({ n: d.n + 41 }));
console.log("return value:", returned.n);
try {
  produce({ n: 1 }, (d) => { d.n = 2; return { n: 3 }; });
} catch (e) {
  console.log("modify and return:", (e as Error).constructor.name, (e as Error).message.split(".")[0]);
}

const draft = createDraft(base);
draft.filter.text = "later";
const finished = finishDraft(draft);
console.log("manual draft:", finished.filter.text, base.filter.text);

class Point { constructor(public x: number, public y: number) {} }
try {
  produce(new Point(1, 2), (d) => { d.x = 5; });
} catch (e) {
  console.log("class instance:", (e as Error).constructor.name, (e as Error).message.split("'")[0].trim());
}

const loose = new Immer({ autoFreeze: false });
const thawed = loose.produce({ a: { b: 1 } }, (d) => { d.a.b = 2; });
console.log("autoFreeze off:", Object.isFrozen(thawed), thawed.a.b);
const deepFrozen = freeze({ a: { b: [1] } }, true);
console.log("freeze deep:", Object.isFrozen(deepFrozen.a.b), castDraft(deepFrozen) === deepFrozen);


// Classes marked draftable, with TypeScript parameter properties and fields.
class Task {
  [immerable] = true;
  title!: string;
  done = false;
  constructor(title: string, public priority: number = 1) { this.title = title; }
}
const task = new Task("plan");
const doneTask = produce(task, (d) => { d.done = true; d.priority++; });
console.log("draftable class:", doneTask instanceof Task, doneTask !== task, doneTask.done, doneTask.priority, task.done, task.priority, Object.isFrozen(doneTask), JSON.stringify(Object.keys(doneTask)));
