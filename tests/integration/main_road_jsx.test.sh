# JSX with the classic runtime and a factory and fragment named by comment pragmas, in a .tsx and a
# .jsx file: components, spread and boolean attributes, entities, whitespace between lines, comments
# and nested fragments print what node prints for the files transpiled by the `typescript` package.
# The same names may come from tsconfig.json instead of pragmas.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

cat > view.tsx <<'EOF'
/** @jsxRuntime classic */
/** @jsx h */
/** @jsxFrag Fragment */
type Props = Record<string, unknown> | null;
type Child = string | number | boolean | null | undefined | Node | Child[];
interface Node { tag: string; props: Props; children: Child[] }
function Fragment() { return "fragment"; }
function h(tag: string | ((p: any) => Node), props: Props, ...children: Child[]): Node {
  if (typeof tag === "function" && tag !== Fragment) return tag({ ...props, children });
  return { tag: typeof tag === "function" ? "#fragment" : tag, props, children };
}
function render(n: Child): string {
  if (n === null || n === undefined || typeof n === "boolean") return "";
  if (Array.isArray(n)) return n.map(render).join("");
  if (typeof n !== "object") return String(n);
  const attrs = n.props ? Object.entries(n.props).map(([k, v]) => ` ${k}=${JSON.stringify(v)}`).join("") : "";
  return n.tag === "#fragment" ? `[${n.children.map(render).join("")}]` : `<${n.tag}${attrs}>${n.children.map(render).join("")}</${n.tag}>`;
}
const Item = ({ label, children }: { label: string; children?: Child[] }) => <li class="item" data-label={label}>{label}{children}</li>;
const extra = { title: "t", id: 7 };
const items = ["a", "b"];
const show = false;
console.log(render(
  <ul id="list" {...extra} hidden>
    {items.map((x, i) => <Item key={i} label={x} />)}
    <>
      {"text"} &amp; more&nbsp;
      <b>bold</b>
    </>
    {show && <i>never</i>}
    {show ? null : <Item label="c">child</Item>}
    line one
    line two
    <br />
    {/* a comment */}
    <input value='quoted "x"' checked={true} />
  </ul>,
));
console.log(render(<></>), render(<>{1}{2}</>), typeof Fragment);
EOF
cat > view.jsx <<'EOF'
/** @jsxRuntime classic */
/** @jsx h */
/** @jsxFrag Fragment */
function Fragment() { return "fragment"; }
function h(tag, props, ...children) {
  if (typeof tag === "function" && tag !== Fragment) return tag({ ...props, children });
  return { tag: typeof tag === "function" ? "#fragment" : tag, props, children };
}
function render(n) {
  if (n === null || n === undefined || typeof n === "boolean") return "";
  if (Array.isArray(n)) return n.map(render).join("");
  if (typeof n !== "object") return String(n);
  const attrs = n.props ? Object.entries(n.props).map(([k, v]) => ` ${k}=${JSON.stringify(v)}`).join("") : "";
  return n.tag === "#fragment" ? `[${n.children.map(render).join("")}]` : `<${n.tag}${attrs}>${n.children.map(render).join("")}</${n.tag}>`;
}
const Item = ({ label, children }) => <li class="item" data-label={label}>{label}{children}</li>;
const extra = { title: "t", id: 7 };
const items = ["a", "b"];
const show = false;
console.log(render(
  <ul id="list" {...extra} hidden>
    {items.map((x, i) => <Item key={i} label={x} />)}
    <>
      {"text"} &amp; more&nbsp;
      <b>bold</b>
    </>
    {show && <i>never</i>}
    {show ? null : <Item label="c">child</Item>}
    line one
    line two
    <br />
    {/* a comment */}
    <input value='quoted "x"' checked={true} />
  </ul>,
));
console.log(render(<></>), render(<>{1}{2}</>), typeof Fragment);
EOF
nbsp=$'\u00a0'
want='<ul id=7 title="t" hidden=true><li class="item" data-label="a">a</li><li class="item" data-label="b">b</li>[text & more'"$nbsp"'<b>bold</b>]<li class="item" data-label="c">cchild</li>line one line two<br></br><input value="quoted \"x\"" checked=true></input></ul>
[] [12] function'
agree tsx 0 "$want" "" view.tsx
agree jsx 0 "$want" "" view.jsx

# Numeric and named entities, namespaced attributes, member-expression tags, spread children,
# attribute strings over two lines, whitespace kept inside a text, and dashed names as intrinsic tags.
cat > entities.tsx <<'EOF'
/** @jsxRuntime classic */
/** @jsx h */
/** @jsxFrag Frag */
const Frag = "#frag";
function h(tag: any, props: any, ...children: any[]): string {
  if (typeof tag === "function") return tag({ ...props, children });
  const attrs = props ? Object.entries(props).map(([k, v]) => ` ${k}=${JSON.stringify(v)}`).join("") : "";
  return `<${tag}${attrs}>${children.flat().join("")}</${tag}>`;
}
const UI = { Button: (p: any) => h("button", { kind: p.kind }, ...p.children), Nested: { Deep: () => "deep" } };
const list = ["x", "y"];
const el = (
  <svg xlink:href="#a" data-x="1" aria-label='it&apos;s'>
    &#169; &#x1F600; &hellip; &lt;tag&gt;
    <UI.Button kind="primary">press {list.length}</UI.Button>
    <UI.Nested.Deep />
    {...list}
    <p title="multi
line">  spaced   text  </p>
    {"  literal  "}
    <></>
    <Frag-ish />
  </svg>
);
const arrow = () => <i>{1 + 1}</i>;
console.log(el);
console.log(arrow(), <a b={`t${1}`} c={null} d={undefined} {...{ e: 5 }} f />);
EOF
cat > entities.want <<'EOF'
<svg xlink:href="#a" data-x="1" aria-label="it's">© 😀 … <tag><button kind="primary">press 2</button>deepxy<p title="multi\nline">  spaced   text  </p>  literal  <#frag></#frag><Frag-ish></Frag-ish></svg>
<i>2</i> <a b="t1" c=null d=undefined e=5 f=true></a>
EOF
agree entities 0 "$(cat entities.want)" "" entities.tsx

# TypeScript inside TSX: type arguments on a component tag, generic arrows, `as` and `satisfies`.
cat > generic.tsx <<'EOF'
/** @jsxRuntime classic */
/** @jsx h */
function h(tag: any, props: any, ...children: any[]): string {
  if (typeof tag === "function") return tag({ ...props, children });
  return `<${tag}${props ? Object.keys(props).map((k) => " " + k + "=" + String(props[k])).join("") : ""}>${children.join("")}</${tag}>`;
}
function List<T>(p: { items: T[]; render: (t: T) => string }): string { return p.items.map(p.render).join("|"); }
const toText = <T,>(x: T): string => String(x);
const cfg = { n: 1 } satisfies { n: number };
console.log(<List<number> items={[1, 2]} render={(n) => toText(n * 2)} />);
console.log(<p data-n={cfg.n as number}>{(cfg as any).n as string}{toText<boolean>(true)}</p>);
console.log(<div>{[1, 2].map((i) => <b key={i}>{i}</b>)}</div>);
EOF
agree tsx_type_forms 0 "2|4
<p data-n=1>1true</p>
<div><b key=1>1</b>,<b key=2>2</b></div>" "" generic.tsx

mkdir configured
echo '{ "compilerOptions": { "jsx": "react", "jsxFactory": "h", "jsxFragmentFactory": "Fragment" } }' > configured/tsconfig.json
sed '1,3d' view.tsx > configured/view.tsx
check_run tsconfig_factory 0 "$want" "" configured/view.tsx

# @jsxImportSource names the package whose jsx-runtime (or jsx-dev-runtime) the automatic runtime imports.
mkdir -p source/node_modules/my-jsx
echo '{ "name": "my-jsx", "exports": { "./jsx-runtime": "./rt.js", "./jsx-dev-runtime": "./rt.js" } }' > source/node_modules/my-jsx/package.json
cat > source/node_modules/my-jsx/rt.js <<'EOF'
const render = (type, props, key) => ({ type: typeof type === "symbol" ? "fragment" : type, props, key });
export const jsx = render, jsxs = render, jsxDEV = render, Fragment = Symbol("fragment");
EOF
cat > source/app.tsx <<'EOF'
/** @jsxImportSource my-jsx */
const el = <div id="a" key="k"><span>{1}</span><>x</></div>;
console.log(el.type, el.key, el.props.id, el.props.children.length, el.props.children[1].type);
EOF
check_run import_source 0 "div k a 2 fragment" "" source/app.tsx
NODE_ENV=production check_run import_source_production 0 "div k a 2 fragment" "" source/app.tsx

# Without pragmas JSX uses the automatic runtime of the installed react package.
if [ -n "${KIV_NPM_FIXTURES_DIR:-}" ] && [ -d "$KIV_NPM_FIXTURES_DIR/node_modules/react" ]; then
  mkdir -p automatic/node_modules
  ln -s "$KIV_NPM_FIXTURES_DIR/node_modules/react" automatic/node_modules/react
  cat > automatic/app.tsx <<'EOF'
import { Fragment, isValidElement } from "react";
function Card({ title, children }: { title: string; children?: React.ReactNode }) { return <section data-title={title}>{children}</section>; }
const el = <Card title="t"><b key="k">bold</b><>frag</></Card>;
const rendered = el.type === Card ? (el.type as any)(el.props) : null;
console.log(typeof el.type, (el.type as any).name, el.props.title, Array.isArray(el.props.children), isValidElement(el));
console.log(rendered.type, rendered.props["data-title"], rendered.props.children[0].key, rendered.props.children[1].type === Fragment);
EOF
  check_run automatic_runtime 0 "function Card t true true
section t k true" "" automatic/app.tsx
else
  echo "automatic_runtime skipped: no react package in the npm fixtures (run scripts/setup)"
fi

exit $((failures > 0))
