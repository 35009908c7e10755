export const name: string = "world";
export function twice(n: number) { return n * 2; }
export default function greet(who: string) { return `hello ${who}`; }
