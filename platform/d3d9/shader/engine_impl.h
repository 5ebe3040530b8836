// The lane engine, compiled once per instruction set: the including file
// defines AMBER_ENGINE_NS (and may set a target) before including this.
// Every register is four vectors of kLanes floats (structure of arrays); an
// instruction resolves its operands to vector pointers, runs a short kernel
// and stores through the execution mask.  Divergent flow narrows the mask,
// uniform flow (b#, i#, calls) just jumps.
//
// Include <cmath>, <cstring>, <limits> and program.h before this file, so
// that no inline function of theirs is compiled for a wider target.

#include "kernels_impl.h"

namespace amber::d3d9::shader::AMBER_ENGINE_NS {
namespace {

// ---- flow control

struct IfFrame {
  uint32_t saved;
  uint32_t taken;
  bool uniform;
};
struct LoopFrame {
  int start;
  int count;
  int iter;
  int64_t saved_aL;
  int64_t step;
  uint32_t saved;
  uint32_t broken;
  int if_depth;
};
struct CallFrame {
  int ret_pc;
  uint32_t saved;
  int if_depth;
  int loop_depth;
  int loop_base;
};

uint32_t pred_bits(const Exec& e, const Src& s) {
  VI pm = as_int(e.R.r[slot::pred][s.swz[0]]);
  if (s.mod == Mod::not_) pm = ~pm;
  return bits_of(pm);
}
// The lanes a call, callnz on b# or callnz on p0 takes into its subroutine.
uint32_t call_bits(const Exec& e, const Instr& in) {
  if (in.op == Op::callnz_bool) {
    bool cond = e.bval(in.src[1].reg);
    if (in.src[1].mod == Mod::not_) cond = !cond;
    return cond ? e.bits : 0;
  }
  if (in.op == Op::callnz_pred) return e.bits & pred_bits(e, in.src[1]);
  return e.bits;
}
uint32_t cond_bits(Exec& e, const Instr& in) {
  // ifc / breakc: per-lane comparison of two replicated scalars.
  const Operand a = resolve(e, in.src[0], 0), b = resolve(e, in.src[1], 1);
  return bits_of(compare(in.cmp, *a.c[0], *b.c[0]));
}

// Straight-line stretches run through the kernel table; flow control is here.
uint32_t execute(Exec& e, uint32_t live_bits) {
  e.init_bits = live_bits;
  e.set_mask(live_bits);
  const Instr* code = e.p.code.data();
  const int n = static_cast<int>(e.p.code.size());
  IfFrame ifs[kMaxIfFrames];
  LoopFrame loops[kMaxLoopFrames];
  CallFrame calls[kMaxCallDepth];
  int if_depth = 0, loop_depth = 0, loop_base = 0, call_depth = 0;
  uint32_t executed = 0;

  auto loop_broken = [&]() -> uint32_t { return loop_depth > loop_base ? loops[loop_depth - 1].broken : 0; };
  // After lanes broke: if none is left in the loop, go straight to its end.
  auto after_break = [&](int pc) -> int {
    LoopFrame& lf = loops[loop_depth - 1];
    if ((lf.saved & ~lf.broken) != 0) return pc + 1;
    if_depth = lf.if_depth;
    return code[lf.start].target;
  };

  int pc = 0;
  while (pc < n) {
    if (++executed > kMaxExecuted) break;
    const Instr& in = code[pc];
    if (in.op < Op::if_bool) {
      kKernels[static_cast<size_t>(in.op)](e, in);
      ++pc;
      continue;
    }
    switch (in.op) {
      case Op::if_bool: {
        bool cond = e.bval(in.src[0].reg);
        if (in.src[0].mod == Mod::not_) cond = !cond;
        if (if_depth >= kMaxIfFrames) return e.killed;
        ifs[if_depth++] = {e.bits, cond ? 1u : 0u, true};
        if (!cond) {
          pc = in.target;
          continue;
        }
        break;
      }
      case Op::if_pred:
      case Op::ifc: {
        const uint32_t cond = in.op == Op::ifc ? cond_bits(e, in) : pred_bits(e, in.src[0]);
        if (if_depth >= kMaxIfFrames) return e.killed;
        const uint32_t taken = e.bits & cond;
        ifs[if_depth++] = {e.bits, taken, false};
        e.set_mask(taken);
        if (taken == 0) {
          pc = in.target;
          continue;
        }
        break;
      }
      case Op::else_: {
        IfFrame& f = ifs[if_depth - 1];
        if (f.uniform) {
          if (f.taken) {
            pc = in.target;  // the endif pops the frame
            continue;
          }
          break;
        }
        const uint32_t m = f.saved & ~f.taken & ~loop_broken();
        e.set_mask(m);
        if (m == 0) {
          pc = in.target;
          continue;
        }
        break;
      }
      case Op::endif: {
        const IfFrame f = ifs[--if_depth];
        if (!f.uniform) e.set_mask(f.saved & ~loop_broken());
        break;
      }
      case Op::loop:
      case Op::rep: {
        const int* iv = e.ival(in.op == Op::loop ? in.src[1].reg : in.src[0].reg);
        const int count = iv[0] < 0 ? 0 : (iv[0] > 255 ? 255 : iv[0]);
        if (count == 0 || e.bits == 0 || loop_depth >= kMaxLoopFrames) {
          pc = in.target + 1;
          continue;
        }
        LoopFrame& lf = loops[loop_depth++];
        lf = {pc, count, 0, e.aL, 0, e.bits, 0, if_depth};
        if (in.op == Op::loop) {
          e.aL = iv[1];
          lf.step = iv[2];
        }
        break;
      }
      case Op::endloop: {
        LoopFrame& lf = loops[loop_depth - 1];
        const uint32_t remaining = lf.saved & ~lf.broken;
        if (++lf.iter < lf.count && remaining != 0) {
          e.aL += lf.step;
          e.set_mask(remaining);
          pc = lf.start + 1;
          continue;
        }
        e.aL = lf.saved_aL;
        e.set_mask(lf.saved);
        --loop_depth;
        break;
      }
      case Op::break_: {
        loops[loop_depth - 1].broken |= e.bits;
        e.set_mask(0);
        pc = after_break(pc);
        continue;
      }
      case Op::breakc:
      case Op::breakp: {
        const uint32_t cond = in.op == Op::breakc ? cond_bits(e, in) : pred_bits(e, in.src[0]);
        const uint32_t leaving = cond & e.bits;
        if (leaving == 0) break;
        loops[loop_depth - 1].broken |= leaving;
        e.set_mask(e.bits & ~leaving);
        pc = after_break(pc);
        continue;
      }
      case Op::call:
      case Op::callnz_bool:
      case Op::callnz_pred: {
        const uint32_t enter = call_bits(e, in);
        if (enter == 0 || call_depth >= kMaxCallDepth) break;
        calls[call_depth++] = {pc + 1, e.bits, if_depth, loop_depth, loop_base};
        loop_base = loop_depth;
        e.set_mask(enter);
        pc = in.target + 1;
        continue;
      }
      case Op::ret:
      case Op::label: {
        if (call_depth == 0) return e.killed;  // the end of the main program
        const CallFrame f = calls[--call_depth];
        if_depth = f.if_depth;
        loop_depth = f.loop_depth;
        loop_base = f.loop_base;
        e.set_mask(f.saved);
        pc = f.ret_pc;
        continue;
      }
      default: break;
    }
    ++pc;
  }
  return e.killed;
}

// ---- machine code (jit.cpp) runs straight-line arithmetic itself and calls
// back here for everything else, with the interpreter's own frames, so that
// masks, loop counters and kernels behave exactly as in execute().

struct MachineRun {
  Exec& e;
  IfFrame ifs[kMaxIfFrames];
  LoopFrame loops[kMaxLoopFrames];
  CallFrame calls[kMaxCallDepth];
  int if_depth = 0, loop_depth = 0, loop_base = 0, call_depth = 0;
  explicit MachineRun(Exec& exec) : e(exec) {}
};

// aL where machine code reads it, in every lane of slot::loop: clamped to
// ±2^16, which leaves every index by it as far out of range as before.
void machine_loop_counter(Exec& e) {
  const int64_t a = e.aL < -65536 ? -65536 : (e.aL > 65536 ? 65536 : e.aL);
  VI v;
  for (int i = 0; i < kParts; ++i) v.p[i] = NI{} + static_cast<int32_t>(a);
  e.R.r[slot::loop][0] = as_float(v);
}

void machine_kernel(void* run, const Instr* in) {
  kKernels[static_cast<size_t>(in->op)](static_cast<MachineRun*>(run)->e, *in);
}

// One flow instruction; true when the machine code is to jump to the place
// execute() would go (fixed per instruction, see jit.cpp).
int machine_flow(void* run_ptr, const Instr* in_ptr) {
  MachineRun& run = *static_cast<MachineRun*>(run_ptr);
  Exec& e = run.e;
  const Instr& in = *in_ptr;
  auto loop_broken = [&]() -> uint32_t {
    return run.loop_depth > run.loop_base ? run.loops[run.loop_depth - 1].broken : 0;
  };
  auto after_break = [&]() -> int {
    LoopFrame& lf = run.loops[run.loop_depth - 1];
    if ((lf.saved & ~lf.broken) != 0) return 0;
    run.if_depth = lf.if_depth;
    return 1;
  };
  switch (in.op) {
    case Op::if_bool: {
      bool cond = e.bval(in.src[0].reg);
      if (in.src[0].mod == Mod::not_) cond = !cond;
      run.ifs[run.if_depth++] = {e.bits, cond ? 1u : 0u, true};
      return !cond;
    }
    case Op::if_pred:
    case Op::ifc: {
      const uint32_t cond = in.op == Op::ifc ? cond_bits(e, in) : pred_bits(e, in.src[0]);
      const uint32_t taken = e.bits & cond;
      run.ifs[run.if_depth++] = {e.bits, taken, false};
      e.set_mask(taken);
      return taken == 0;
    }
    case Op::else_: {
      IfFrame& f = run.ifs[run.if_depth - 1];
      if (f.uniform) return f.taken != 0;
      const uint32_t m = f.saved & ~f.taken & ~loop_broken();
      e.set_mask(m);
      return m == 0;
    }
    case Op::endif: {
      const IfFrame f = run.ifs[--run.if_depth];
      if (!f.uniform) e.set_mask(f.saved & ~loop_broken());
      return 0;
    }
    case Op::loop:
    case Op::rep: {
      const int* iv = e.ival(in.op == Op::loop ? in.src[1].reg : in.src[0].reg);
      const int count = iv[0] < 0 ? 0 : (iv[0] > 255 ? 255 : iv[0]);
      if (count == 0 || e.bits == 0) return 1;
      LoopFrame& lf = run.loops[run.loop_depth++];
      lf = {static_cast<int>(in_ptr - e.p.code.data()), count, 0, e.aL, 0, e.bits, 0, run.if_depth};
      if (in.op == Op::loop) {
        e.aL = iv[1];
        lf.step = iv[2];
        machine_loop_counter(e);
      }
      return 0;
    }
    case Op::endloop: {
      LoopFrame& lf = run.loops[run.loop_depth - 1];
      const uint32_t remaining = lf.saved & ~lf.broken;
      if (++lf.iter < lf.count && remaining != 0) {
        e.aL += lf.step;
        e.set_mask(remaining);
        machine_loop_counter(e);
        return 1;
      }
      e.aL = lf.saved_aL;
      e.set_mask(lf.saved);
      --run.loop_depth;
      machine_loop_counter(e);
      return 0;
    }
    case Op::break_:
      run.loops[run.loop_depth - 1].broken |= e.bits;
      e.set_mask(0);
      return after_break();
    case Op::breakc:
    case Op::breakp: {
      const uint32_t cond = in.op == Op::breakc ? cond_bits(e, in) : pred_bits(e, in.src[0]);
      const uint32_t leaving = cond & e.bits;
      if (leaving == 0) return 0;
      run.loops[run.loop_depth - 1].broken |= leaving;
      e.set_mask(e.bits & ~leaving);
      return after_break();
    }
    // Calls: nonzero to go in (the code then calls the subroutine, whose
    // exit, a ret or the next label, comes back here).
    case Op::call:
    case Op::callnz_bool:
    case Op::callnz_pred: {
      const uint32_t enter = call_bits(e, in);
      if (enter == 0 || run.call_depth >= kMaxCallDepth) return 0;
      run.calls[run.call_depth++] = {0, e.bits, run.if_depth, run.loop_depth, run.loop_base};
      run.loop_base = run.loop_depth;
      e.set_mask(enter);
      return 1;
    }
    case Op::ret:
    case Op::label: {
      const CallFrame f = run.calls[--run.call_depth];
      run.if_depth = f.if_depth;
      run.loop_depth = f.loop_depth;
      run.loop_base = f.loop_base;
      e.set_mask(f.saved);
      return 0;
    }
    default: return 0;
  }
}

// The device's constants as machine code reads them: straight from the
// device's array when it is long enough, else copied as cval() gives them.
struct DeviceConstants {
  const float* f = nullptr;
  std::unique_ptr<float[]> copy;
  DeviceConstants(const Exec& e, const jit::Machine& m) {
    const int n = m.device_constants;
    if (n == 0 || (e.k.f && e.k.f_count >= n)) {
      f = e.k.f ? &e.k.f[0].x : nullptr;
      return;
    }
    copy.reset(new float[static_cast<size_t>(n) * 4]);
    for (int i = 0; i < n; ++i) std::memcpy(&copy[static_cast<size_t>(i) * 4], e.cval(i), 16);
    f = copy.get();
  }
};

uint32_t run_machine(const jit::Machine& m, Exec& exec, uint32_t live_bits, const float* constants,
                     const float* inputs) {
  exec.init_bits = live_bits;
  exec.set_mask(live_bits);
  MachineRun run{exec};
  // The textures the code reads itself, asked for anew each batch: the
  // sampler's states may change between draws while the code stays.
  TexelView views[kMaxSamplers];
  for (uint32_t u = m.view_units; u; u &= u - 1) {
    const int unit = __builtin_ctz(u);
    if (!exec.sampler || !exec.sampler->texel_view(unit, views[unit])) views[unit].texels = nullptr;
  }
  m.entry(&run.e.R, &run, run.e.p.code.data(), &run.e.vmask, constants, inputs, views);
  if (m.kills) run.e.killed |= bits_of(as_int(run.e.R.r[slot::killed][0]));
  return run.e.killed;
}

AMBER_INLINE void load_lanes(V& dst, const float* src) { load(dst, src); }

void broadcast_constants(Exec& e) {
  const size_t n = e.p.broadcast.size();
  for (size_t k = 0; k < n; ++k) {
    const float* v = e.cval(e.p.broadcast[k]);
    V* r = e.R.r[slot::broadcast + k];
    r[0] = splat(v[0]), r[1] = splat(v[1]), r[2] = splat(v[2]), r[3] = splat(v[3]);
  }
}

}  // namespace

jit::Hooks machine_hooks() { return {machine_kernel, machine_flow}; }

void pixels(const Program& p, const Constants& constants, const TextureSampler& sampler, PixelBatch& batch,
            const jit::Machine* machine) {
  Regs regs;
  const int quads = batch.quad_count < 0 ? 0 : (batch.quad_count > kQuads ? kQuads : batch.quad_count);
  const uint32_t used = quads == kQuads ? kAllLanes : ((1u << (4 * quads)) - 1);
  // Machine code clears what it reads before writing, and no more.
  if (!machine)
    for (int r = 0; r < p.temps_used; ++r)
      for (int c = 0; c < 4; ++c) regs.r[slot::temps + r][c] = V{};
  // Machine code reads the batch's inputs where they are.
  for (uint32_t m = machine ? machine->hook_inputs : p.inputs_used; m; m &= m - 1) {
    const int s = __builtin_ctz(m);
    if (s >= kMaxPixelInputs) continue;
    for (int c = 0; c < 4; ++c) load_lanes(regs.r[slot::inputs + s][c], batch.inputs[s][c]);
  }
  for (uint32_t m = machine ? 0 : p.outputs_used; m; m &= m - 1) {
    const int s = __builtin_ctz(m);
    for (int c = 0; c < 4; ++c) regs.r[slot::outputs + s][c] = V{};
  }
  if (p.uses_pred && !machine)
    for (int c = 0; c < 4; ++c) regs.r[slot::pred][c] = V{};
  if (p.info.uses_position) {
    load_lanes(regs.r[slot::vpos][0], batch.position[0]);
    load_lanes(regs.r[slot::vpos][1], batch.position[1]);
    regs.r[slot::vpos][2] = V{};
    regs.r[slot::vpos][3] = V{};
  }
  if (p.info.uses_face)
    for (int c = 0; c < 4; ++c) regs.r[slot::vface][c] = splat(batch.face);

  Exec e{p, constants, &sampler, regs, true};
  if (machine) {
    const DeviceConstants device(e, *machine);
    if (machine->hooks_read_constants) broadcast_constants(e);
    batch.killed = run_machine(*machine, e, used, device.f, &batch.inputs[0][0][0]) & used;
  } else {
    broadcast_constants(e);
    batch.killed = execute(e, used) & used;
  }

  for (int t = 0; t < kMaxRenderTargets; ++t) {
    if (!(p.info.color_outputs & (1u << t))) continue;
    for (int c = 0; c < 4; ++c) save(batch.color[t][c], regs.r[slot::ps_color + t][c]);
  }
  if (p.info.writes_depth) save(batch.depth, regs.r[slot::ps_depth][0]);
}

// Vertices are Vec4 records; lanes are one component of sixteen vertices.
// Four at a time go through a 4 × 4 transpose.
// `stride` is in bytes: a vertex's inputs, or a whole VertexOutput.
AMBER_INLINE const Vec4& at(const Vec4* first, size_t stride, int i) {
  return *reinterpret_cast<const Vec4*>(reinterpret_cast<const char*>(first) + i * stride);
}
AMBER_INLINE Vec4& at(Vec4* first, size_t stride, int i) {
  return *reinterpret_cast<Vec4*>(reinterpret_cast<char*>(first) + i * stride);
}
AMBER_INLINE void gather_vertices(const Vec4* first, size_t stride, int n, float (*lanes)[kLanes]) {
  int i = 0;
#if defined(__x86_64__)
  for (; i + 4 <= n; i += 4) {
    __m128 a = _mm_loadu_ps(&at(first, stride, i).x), b = _mm_loadu_ps(&at(first, stride, i + 1).x);
    __m128 c = _mm_loadu_ps(&at(first, stride, i + 2).x), d = _mm_loadu_ps(&at(first, stride, i + 3).x);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(&lanes[0][i], a), _mm_storeu_ps(&lanes[1][i], b);
    _mm_storeu_ps(&lanes[2][i], c), _mm_storeu_ps(&lanes[3][i], d);
  }
#endif
  for (; i < n; ++i) {
    const Vec4& v = at(first, stride, i);
    lanes[0][i] = v.x, lanes[1][i] = v.y, lanes[2][i] = v.z, lanes[3][i] = v.w;
  }
  for (; i < kLanes; ++i) lanes[0][i] = lanes[1][i] = lanes[2][i] = 0.0f, lanes[3][i] = 1.0f;
}
AMBER_INLINE void scatter_vertices(const float (*lanes)[kLanes], int n, Vec4* first, size_t stride) {
  int i = 0;
#if defined(__x86_64__)
  for (; i + 4 <= n; i += 4) {
    __m128 a = _mm_loadu_ps(&lanes[0][i]), b = _mm_loadu_ps(&lanes[1][i]);
    __m128 c = _mm_loadu_ps(&lanes[2][i]), d = _mm_loadu_ps(&lanes[3][i]);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(&at(first, stride, i).x, a), _mm_storeu_ps(&at(first, stride, i + 1).x, b);
    _mm_storeu_ps(&at(first, stride, i + 2).x, c), _mm_storeu_ps(&at(first, stride, i + 3).x, d);
  }
#endif
  for (; i < n; ++i) at(first, stride, i) = {lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i]};
}

void vertices(const Program& p, const Constants& constants, const TextureSampler* sampler, const Vec4* inputs,
              VertexOutput* outputs, size_t count, const jit::Machine* machine) {
  Regs regs;
  Exec broadcaster{p, constants, sampler, regs, false};
  if (!machine || machine->hooks_read_constants) broadcast_constants(broadcaster);
  std::unique_ptr<DeviceConstants> device;
  if (machine) device.reset(new DeviceConstants(broadcaster, *machine));
  constexpr size_t kInStride = kMaxVertexInputs * sizeof(Vec4), kOutStride = sizeof(VertexOutput);
  alignas(64) float lanes[4][kLanes];
  for (size_t base = 0; base < count; base += kLanes) {
    const int n = count - base < size_t(kLanes) ? static_cast<int>(count - base) : kLanes;
    for (int r = 0; machine == nullptr && r < p.temps_used; ++r)
      for (int c = 0; c < 4; ++c) regs.r[slot::temps + r][c] = V{};
    for (uint32_t m = p.inputs_used; m; m &= m - 1) {
      const int s = __builtin_ctz(m);
      if (s >= kMaxVertexInputs) continue;
      gather_vertices(inputs + base * kMaxVertexInputs + s, kInStride, n, lanes);
      for (int c = 0; c < 4; ++c) load_lanes(regs.r[slot::inputs + s][c], lanes[c]);
    }
    for (int s = slot::outputs; machine == nullptr && s < slot::addr; ++s) {
      regs.r[s][0] = regs.r[s][1] = regs.r[s][2] = V{};
      regs.r[s][3] = splat(1.0f);
    }
    for (int c = 0; machine == nullptr && c < 4; ++c) regs.r[slot::addr][c] = V{}, regs.r[slot::pred][c] = V{};

    Exec e{p, constants, sampler, regs, false};
    const uint32_t live = n == kLanes ? kAllLanes : ((1u << n) - 1);
    if (machine) run_machine(*machine, e, live, device->f, reinterpret_cast<const float*>(&regs.r[slot::inputs][0]));
    else execute(e, live);

    VertexOutput* out = outputs + base;
    auto emit = [&](int reg, Vec4* first) {
      for (int c = 0; c < 4; ++c) save(lanes[c], regs.r[reg][c]);
      scatter_vertices(lanes, n, first, kOutStride);
    };
    if (p.position_slot >= 0) {
      emit(p.position_slot, &out->position);
    } else {
      for (int i = 0; i < n; ++i) out[i].position = {0, 0, 0, 1};
    }
    const size_t nv = p.info.varyings.size();
    for (size_t k = 0; k < nv; ++k) emit(p.varying_source[k], &out->varyings[k]);
    if (p.point_size_slot >= 0) {
      save(lanes[0], regs.r[p.point_size_slot][p.point_size_comp]);
      for (int i = 0; i < n; ++i) out[i].point_size = lanes[0][i];
    } else {
      for (int i = 0; i < n; ++i) out[i].point_size = 1.0f;
    }
  }
}

#undef AMBER_INLINE
#undef AMBER_COLD
#undef AMBER_LANEWISE
#undef AMBER_LAMBDA

}  // namespace amber::d3d9::shader::AMBER_ENGINE_NS
