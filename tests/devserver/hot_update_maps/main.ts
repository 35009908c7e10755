import { boom } from "./thrower.ts";
import { mark } from "./odd~[name].ts";

document.getElementById("go")!.addEventListener("click", () => boom());
document.body.dataset.mark = mark;
