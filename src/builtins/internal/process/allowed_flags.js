// process.allowedNodeEnvironmentFlags: the options node 20 takes in NODE_OPTIONS, as a read-only Set.
// has() also accepts a name without its dashes, with underscores for dashes, or with "=value" after it.
// The long names come from the native table NODE_OPTIONS is read with, without their dashes.

var SetPrototypeHas = Set.prototype.has;
var SetPrototypeAdd = Set.prototype.add;
var StringPrototypeReplaceAll = String.prototype.replaceAll;
var StringPrototypeIndexOf = String.prototype.indexOf;
var StringPrototypeSlice = String.prototype.slice;

class NodeEnvironmentFlagsSet extends Set {
  // Set's constructor would add through the add below, which adds nothing.
  constructor(list) {
    super();
    for (var i = 0; i < list.length; i++)
      SetPrototypeAdd.@call(this, list[i]);
  }

  // The set never changes: add answers itself, delete and clear do nothing.
  add() {
    return this;
  }

  delete() {
    return false;
  }

  clear() {}

  has(key) {
    if (typeof key !== "string")
      return false;
    key = StringPrototypeReplaceAll.@call(key, "_", "-");
    if (key[0] === "-") {
      var equals = StringPrototypeIndexOf.@call(key, "=");
      if (equals !== -1)
        key = StringPrototypeSlice.@call(key, 0, equals);
      return SetPrototypeHas.@call(this, key);
    }
    return SetPrototypeHas.@call(this, "--" + key) || SetPrototypeHas.@call(this, "-" + key);
  }
}

Object.freeze(NodeEnvironmentFlagsSet.prototype);

export default function allowedFlags(longNames) {
  var names = [];
  for (var i = 0; i < longNames.length; i++)
    names[i] = "--" + longNames[i];
  names[longNames.length] = "-C";
  names[longNames.length + 1] = "-r";
  return Object.freeze(new NodeEnvironmentFlagsSet(names));
}
