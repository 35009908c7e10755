export const value = 42;
export default "modern default";
