export * from "./middle";
export const shared = "top wins";
