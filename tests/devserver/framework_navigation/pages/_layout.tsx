import { useState } from "react";

// State that lives across pages: a navigation renders the new page inside this same layout.
export default function Layout({ children }) {
  const [clicks, setClicks] = useState(0);
  return (
    <div id="shell">
      <nav>
        <a id="to-home" href="/">home</a> <a id="to-about" href="/about">about</a> <a id="to-team" href="/team/ada">team</a> <a id="to-moved" href="/moved">moved</a>
        <button id="clicks" onClick={() => setClicks(clicks + 1)}>clicks {clicks}</button>
      </nav>
      {children}
    </div>
  );
}
