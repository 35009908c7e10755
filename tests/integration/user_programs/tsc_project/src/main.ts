import { area, Shape } from "./shapes";
const shapes: Shape[] = [{ kind: "circle", size: 1 }, { kind: "square", size: 2 }];
const total: number = shapes.map(area).reduce((a, b) => a + b, 0);
const wrong: string = total;
console.log(total.toFixed(3), wrong);
