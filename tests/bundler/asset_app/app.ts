import "./style.css";
import logo from "./logo.png";

enum Size { Small = 1, Large = 2 }
const card = document.createElement("div");
card.className = "card";
document.body.append(card);
const style = getComputedStyle(card);
const image = new Image();
image.onload = async () => {
  const tile = style.backgroundImage.match(/url\("?([^")]+)"?\)/)?.[1] ?? "";
  const tileLoads = tile !== "" && (await fetch(tile)).ok;
  console.log(style.color, style.borderTopWidth, style.padding, `logo ${image.naturalWidth}x${image.naturalHeight}`, `tile ${tileLoads}`, Size[Size.Large]);
};
image.onerror = () => console.log("logo did not load:", logo);
image.src = logo;
