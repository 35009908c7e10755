export enum Color { Red, Green, Blue }
export enum Direction { Up = "UP", Down = "DOWN" }
export namespace Shapes { export const sides = 4; }
export function describe(d: Direction): string { return `going ${d.toLowerCase()} (${Shapes.sides})`; }
