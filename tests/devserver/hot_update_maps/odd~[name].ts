// A file whose name node's file URLs escape ("~", "[", "]"), placed after other modules in the
// page's script: its lines in the map start where its code starts.
interface Marked {
  mark: string;
}

const marked: Marked = { mark: "odd marker" };
export const mark: string = marked.mark;
