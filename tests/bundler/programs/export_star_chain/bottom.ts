export const deep = "bottom";
export const shared = "bottom";
