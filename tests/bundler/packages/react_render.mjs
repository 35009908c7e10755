import React from "react";
import { renderToString } from "react-dom/server";
function List({ items }) {
  return React.createElement("ul", null, items.map((item) => React.createElement("li", { key: item }, item)));
}
console.log(renderToString(React.createElement(List, { items: ["one", "two"] })));
