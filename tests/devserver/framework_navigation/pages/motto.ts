export const motto = "one registry";
