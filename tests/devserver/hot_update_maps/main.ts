import { boom } from "./thrower.ts";

document.getElementById("go")!.addEventListener("click", () => boom());
