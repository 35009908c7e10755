// The page's data, which only the server renders.
export const message = "first";
