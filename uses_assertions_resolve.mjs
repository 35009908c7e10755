console.log((await import("legacy", { with: { type: "json" } })).default);
