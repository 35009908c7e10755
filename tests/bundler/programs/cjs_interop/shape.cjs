const { square } = require("./math.cjs");
module.exports = { area: (side) => square(side) };
