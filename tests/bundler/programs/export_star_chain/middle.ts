export * from "./bottom";
export const middle = "middle";
export const shared = "middle";
