// Throws when the page's button is pressed. Type-only lines vanish from the built code, so its
// lines are not the file's.
interface Reason {
  text: string;
}
type Shown = Reason["text"];

export function boom(): never {
  const reason: Reason = { text: "boom v1" };
  const shown: Shown = reason.text;
  throw new Error(shown);
}

document.body.dataset.version = "v1";
import.meta.hot.accept();
