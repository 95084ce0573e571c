export { AllocationBars, type AllocationBarsProps } from './AllocationBars';
export { STRUCTURE_DIMENSIONS, structureDimensionOf, type StructureDimension, type StructureDimensionKey } from './dimensions';
export { groupAllocation, UNASSIGNED, type AllocationItem, type GroupedAllocation } from './groupAllocation';
export { PortfolioPills, type PortfolioPillsProps } from '../../ui/PortfolioPills';
export { DIMENSION_PARAM, PortfolioStructureView } from './PortfolioStructureView';
export { useStructureAllocation, type StructureAllocation } from './useStructureAllocation';
