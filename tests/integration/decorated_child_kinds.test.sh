# Lowered classes reach into every expression kind that holds a child: private names, `this`, the
# class's own name and `super` inside import(), optional calls, tagged templates, `new`, JSX,
# `yield` and `await` are rewritten (or keep their code in the class body) like the code around
# them. Each shape below runs once per kind; rows are compared with node running the same file
# transpiled by the `typescript` package.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

mkdir -p standard legacy
echo 'export default "imported";' > c.mjs
cp c.mjs standard/c.mjs
cp c.mjs legacy/c.mjs
echo '{ "compilerOptions": { "jsx": "react" } }' > standard/tsconfig.json
echo '{ "compilerOptions": { "jsx": "react", "experimentalDecorators": true } }' > legacy/tsconfig.json
for dir in standard legacy; do
  cat > $dir/kinds.ts <<'EOF'
export const id = (v: unknown) => v;
export const tag = (_strings: TemplateStringsArray, v: unknown) => v;
export class Box { v: unknown; constructor(v: unknown) { this.v = v; } }
export const Tag = "b";
export const React = { createElement: (_tag: unknown, props: any, child: unknown) => props.v + "|" + child };
export function dec(_value: unknown, _context: DecoratorContext) {}
export function field(_target: unknown, _key: string) {}
EOF
done

# kind | extension | method head | method statement | static initialiser | reader of the result r | printed
# `@` stands for the access each shape puts there.
kinds='import|ts||return import(@);|import(@)|(await r).default|imported
optional_call|ts||return id?.(@);|id?.(@)|r|./c.mjs
optional_chain|ts||return @?.toString();|@?.toString()|r|./c.mjs
tagged_template|ts||return tag`${@}`;|tag`${@}`|r|./c.mjs
new|ts||return new Box(@).v;|new Box(@).v|r|./c.mjs
jsx|tsx||return <Tag v={@}>{@}</Tag>;|<Tag v={@}>{@}</Tag>|r|./c.mjs|./c.mjs
yield|ts|*|yield @;|(function* (this: any) { yield @; }).call(this)|[...r][0]|./c.mjs
await|ts|async |return await @;|(async () => await @)()|await r|./c.mjs'

# shape | folder | access | class text (HEAD: method head, STMT: method statement, INIT: static initialiser) | result
# (an unnamed class takes the name of its binding only where its body reads no other binding of that name)
shapes='private_name_in_decorated_method|standard|this.#x|class A { #x = "./c.mjs"; @dec HEADm() { STMT } }|new A().m()
this_in_static_code_behind_class|standard|this.q|@dec class A { static q = "./c.mjs"; static p = INIT; }|A.p
private_name_in_static_code_behind_class|standard|A.#q|@dec class A { static #q = "./c.mjs"; static p = INIT; }|A.p
super_in_static_code_of_decorated_class|standard|super.q|class P { static q = "./c.mjs"; } class A extends P { @dec static s = 1; static p = INIT; }|A.p
outer_binding_of_the_class_name|standard|A|let A: any = @dec class { static p = () => INIT; }; const C = A; A = "./c.mjs";|C.p()
legacy_this_in_static_code_behind_class|legacy|this.q|class A { @field static s = 1; static q = "./c.mjs"; static p = INIT; }|A.p
legacy_private_name_in_static_code|legacy|A.#q|class A { static #q = "./c.mjs"; @field static s = 1; static p = INIT; }|A.p
legacy_super_in_static_code|legacy|super.q|class P { static q = "./c.mjs"; } class A extends P { @field static s = 1; static p = INIT; }|A.p'

while IFS='|' read -r shape dir access class result; do
  while IFS='|' read -r kind ext head stmt init reader printed; do
    # A generator function has a `super` of its own.
    [ "$kind" = yield ] && [ "$access" = super.q ] && continue
    code=${class//HEAD/$head}
    code=${code//STMT/${stmt//@/$access}}
    code=${code//INIT/${init//@/$access}}
    file=$dir/$shape-$kind.$ext
    printf 'import { id, tag, Box, Tag, React, dec, field } from "./kinds";\n%s\nconst r: any = %s;\nconsole.log(%s);\n' \
      "$code" "$result" "$reader" > "$file"
    if [ $dir = legacy ]; then
      node_env=TS_EXPERIMENTAL_DECORATORS=1 agree "$shape-$kind" 0 "$printed" "" "$file"
    else
      agree "$shape-$kind" 0 "$printed" "" "$file"
    fi
  done <<< "$kinds"
done <<< "$shapes"

exit $((failures > 0))
